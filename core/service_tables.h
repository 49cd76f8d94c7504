// The tables a service joins, and the routines that walk them. The command
// table and the data file's tables are defined here too and handed to their
// readers (the dispatcher, the data file) by reset_units.
#pragma once

#include <cstdint>

// The minute duties of the services, in their order, while the clock tick
// has channel 0 selected: the broadcast slot among them.
void run_minute_duties();
// After the dispatcher has used up a user channel's input.
void run_channel_input_duties(uint16_t channel);
// In every pass of the same minute, after the dispatcher.
void run_pass_duties();
// Hands the dispatcher and the data file their tables, then sets every unit
// below the main loop back to its start values.
void reset_units();
