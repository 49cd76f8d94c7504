// Start-up, the main loop and shutdown.
#pragma once

// The exit codes the station gives of itself; deploy/ restarts the station
// on 200, which the sysop also plans with "ukonceni" for a restart.
enum StationExit : int {
    exit_config_error = 120,
    exit_tnc_missing = 200,
    exit_restart = 200,
};

// The program in three steps, so that tests can run it pass by pass.
// station_startup: 0 when the main loop may run, else the exit code.
int station_startup();
void main_loop_pass();
int station_shutdown(); // exit code; exit_restart calls pf_restart
// Resets every unit, then runs the three steps.
int station_main();

// Every unit's state back to its start values.
void station_reset();
