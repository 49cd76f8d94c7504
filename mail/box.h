// The box connection on channel 10: its state, its settings kept across
// restarts, and the teardown of the connection.
#pragma once

#include <cstdint>

// Where the box dialogue stands; "posli_mail" shows the number.
enum class BoxState : uint8_t { idle = 0, connecting = 1, sending = 2, logging_out = 3 };

// Start values: box_reset. This unit alone writes them; the mail queue and
// the delivery change them through the calls below.
extern uint16_t box_attempts_left;
extern int16_t box_retry_wait; // minutes until a new series of attempts; countdown_off: none
extern int16_t box_path_index; // the path the next attempt takes
extern BoxState box_state;
// The settings of the "box" command. With the path index they are header
// line 2 of the data file, where a value outside the command's range loads
// as the value at start.
extern int16_t gate_index;
extern int16_t box_tries_per_path;
extern int16_t box_attempt_seconds;
extern int16_t box_retry_delay;

// The logout waits up to five minutes for the box to go; serve runs
// whenever nothing is waiting from the TNC, so that the station keeps
// serving its users meanwhile (mail/box_wait.h).
void box_quit(void (*serve)());
// Disconnects channel 10, gives it SecretCall back and selects channel 0.
void box_disconnect();

// A new series of attempts: each path its tries, no retry wait.
void box_grant_attempts();
// No attempts and no retry wait: nothing is left to deliver.
void box_stop_attempts();
// The sysop's figures, already limited to their ranges.
void box_set_attempts(uint16_t attempts, int16_t wait);
// A fresh queue is tried on the first path first.
void box_start_at_first_path();
void box_set_state(BoxState state);
// The counters around one attempt of the main loop: one attempt spent, and
// afterwards, with mail left, the next path and, when the series is spent,
// the retry wait; without mail, no more attempts.
void box_attempt_begin();
void box_attempt_end(bool mail_left);

// The minute duty: when the retry wait has run out, a new series of
// attempts; otherwise the wait counts down.
void box_retry_minute();

// The sysop's "box" command: sets the five values from the argument (a value
// not given is left as it is) and shows the settings.
void box_command(const char* a);

// Header line 2: the box settings and the path index.
void box_header_write();
bool box_header_read(const char* text, int* used);

void box_reset();
