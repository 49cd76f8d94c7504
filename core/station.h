// Start-up, the main loop and shutdown.
#pragma once

// The program in three steps, so that tests can run it pass by pass.
// station_startup: 0 when the main loop may run, else the exit code (120, 200).
int station_startup();
void main_loop_pass();
int station_shutdown(); // exit code; exit_code 200 calls pf_restart
// Resets every unit, then runs the three steps.
int station_main();

// Every unit's state back to its start values.
void station_reset();
