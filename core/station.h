// Start-up, the main loop and shutdown.
#pragma once

#include <cstdint>

extern char* const station_title; // stored scrambled until start-up
extern char* const author_text;
extern int16_t minutes_to_end; // 30000: no end planned; 0: end now
extern uint16_t exit_code;
extern uint16_t box_path_index;
extern uint8_t box_state;      // 0 idle, 1 connecting, 2 sending, 3 logging out
extern uint16_t box_retry_delay;

char* unscramble_text(char* text);
void show_status_line();
void sensor_port_setup();

// The program in three steps, so that tests can run it pass by pass.
// station_startup: 0 when the main loop may run, else the exit code (120, 200).
int station_startup();
void main_loop_pass();
int station_shutdown(); // exit code; exit_code 200 calls pf_restart
int station_main();

// Every unit's state back to its start values.
void station_reset();
