// The planned end of the program: "ukonceni", the countdown and its warnings.
#pragma once

#include <cstdint>

// Start values: planned_end_reset.
extern int16_t minutes_to_end; // countdown_off: no end planned; 0: end now
extern uint16_t exit_code;

void end_command(const char* a);
// Warns every channel 0 to 8 that has a station of the coming end.
void shutdown_warnings();
// The minute duty: the countdown, with the warnings in its last five minutes.
void planned_end_minute();

void planned_end_reset();
