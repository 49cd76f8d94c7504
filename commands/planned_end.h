// The planned end of the program: "ukonceni", the countdown and its warnings.
#pragma once

#include <cstdint>

// Start values: planned_end_reset.
extern int16_t minutes_to_end; // countdown_off: no end planned; 0: end now
extern uint16_t exit_code;

// The planned end has come (or Alt-X asked for it): the main loop ends, and
// so does any wait inside it.
bool planned_end_reached();
// Alt-X or a stop signal: the end comes now.
void planned_end_now();

void end_command(const char* a);
// Warns every channel 0 to 8 that has a station of the coming end.
void shutdown_warnings();
// The minute duty: the countdown, with the warnings in its last five minutes.
// It stops at 0: a minute that comes after the end (inside a wait) neither
// counts below 0 nor warns again.
void planned_end_minute();

void planned_end_reset();
