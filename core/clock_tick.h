// The clock tick: every main-loop pass serves the users, and the first pass
// of each minute runs the timed duties instead.
#pragma once

#include <cstdint>

// Start values: clock_tick_reset.
extern bool new_minute; // the pass in which the minute changed

void clock_tick();
// The local screen's status line: the tick's time and the channels in use.
void show_status_line();

void clock_tick_reset();
