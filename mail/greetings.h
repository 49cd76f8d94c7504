// The "adresy" command over the address book, and the name-day and birthday
// greetings it sends once a day at the greeting time.
#pragma once

#include <cstdint>

// Start values: greetings_reset.
extern int16_t greeting_hour;
extern int16_t greeting_minute;

extern const char nameday_greeting[];
extern const char birthday_greeting[];

void greeting_time_show();
void greeting_time_set(long h, long m);
void address_command(const char* a);
// Queues a greeting for every entry whose name day or birthday is today.
void greetings_send();
// The minute duty: greetings_send when the minute the clock tick has just
// begun (time_now as the tick read it) is the greeting time.
void greetings_minute();

// Header line 3 up to its first space: the greeting time.
void greeting_header_write();
bool greeting_header_read(const char* text, int* used);

void greetings_reset();
