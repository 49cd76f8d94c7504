// What the units of the test back end tell each other: their start states,
// which fake::reset() restores, and the progress the TNC hang guard watches.
#pragma once

namespace fake::detail {

void reset_clock();
void reset_drives();
void reset_file_faults();
void reset_memory();
void reset_tnc();
void reset_keyboard();
void reset_console();
void reset_machine();
void reset_sensor();
void reset_status();

// The time a poll of a device takes on the PC (the clock moves by it).
void advance_us(long us);

// A host write to the TNC, a move of the clock or a finished main-loop pass:
// the station is not stuck, so the hang guard starts counting anew.
void note_progress();

} // namespace fake::detail
