// The only code that talks to the TNC driver: sending and line input.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint8_t driver_missing;   // 0 after a successful presence test, else 0xFF
extern uint8_t output_muted;     // nonzero: every send does nothing
extern uint8_t echo_off;         // 0: received characters are echoed on the screen
extern uint8_t last_rx_char;
extern char rx_line[256];        // the line being assembled
extern int16_t rx_length;
extern char line_buffer[256];    // the last complete line (" " for an empty one)
extern char tnc_printf_buffer[256];

// Told of every send that goes out, with the bytes it sent: one call per
// character or string (a formatted text is one string). Unset (nullptr) in
// the station; a test sets it to see how its lines are put together. The
// reset leaves it as it is.
extern void (*tnc_send_observer)(const char* bytes, size_t length);

uint8_t tnc_check_driver();
uint16_t tnc_rx_waiting();
uint8_t tnc_tx_ready();
void tnc_send_esc();
void tnc_send_cr();
void tnc_send_char(char c);
void tnc_send_string(const char* s);
void tnc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tnc_receive();
void tnc_drain();

// Clears line_buffer and receives until a line has arrived. Returns false
// (with line_buffer empty) when an end of the program was requested while
// waiting, so that a silent TNC cannot hold the station.
bool tnc_wait_line();

void tnc_io_reset();
