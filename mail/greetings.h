// The name-day and birthday greetings of the address book: when they go out.
#pragma once

#include <cstdint>

// Start values: greetings_reset.
extern int16_t greeting_hour;
extern int16_t greeting_minute;

// Header line 3 up to its first space: the greeting time.
void greeting_header_write();
bool greeting_header_read(const char* text, int* used);

void greetings_reset();
