// The only code that talks to the TNC driver: sending and line input.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint8_t driver_missing; // 0 after a successful presence test, else 0xFF
extern uint8_t output_muted;   // nonzero: every send does nothing
extern uint8_t echo_off;       // 0: received characters are echoed on the screen
extern uint8_t last_rx_char;
extern char rx_line[256]; // the line being assembled
extern int16_t rx_length;
extern char line_buffer[256]; // the last complete line (" " for an empty one)
extern char tnc_printf_buffer[256];

// The sysop login's command words. The echo shows what follows them and
// their space as "*", so that no answer to a challenge reaches the screen
// (or a log of it); the station reads the line as received.
extern const char sysop_word[];
extern const char sysop_short_form[];

// Told of every send that goes out, with the bytes it sent: one call per
// character or string (a formatted text is one string). Unset (nullptr) in
// the station; a test sets it to see how its lines are put together. The
// reset leaves it as it is.
extern void (*tnc_send_observer)(const char* bytes, size_t length);

uint8_t tnc_check_driver();
bool tnc_rx_waiting();
bool tnc_tx_ready();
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

// Clears line_buffer, so that only a line completed from now on is seen.
void tnc_forget_line();
// Drops the partial line in rx_line: text the station has already acted on
// (a box prompt) is not seen again before it arrives anew.
void tnc_forget_partial_line();

// Holds one of the line's switches on while it lives, then restores it as
// it was: the mute, for internal calls of command routines whose
// confirmations must not reach the radio, or the echo off, while the
// answers of a channel selection arrive.
class TncHold {
public:
    enum Switch { hold_mute, hold_echo_off };
    explicit TncHold(Switch held);
    ~TncHold();
    TncHold(const TncHold&) = delete;
    TncHold& operator=(const TncHold&) = delete;

private:
    uint8_t* flag_;
    uint8_t before_;
};

template <class Run>
void run_with_output_muted(Run run) {
    const TncHold mute(TncHold::hold_mute);
    run();
}

void tnc_io_reset();
