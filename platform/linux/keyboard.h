// The local keyboard: a terminal on stdin in raw mode, its bytes decoded
// into the key codes of the PC keyboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace linux_platform {

// Terminal bytes to PC key codes. ESC followed by x or X is Alt-X (0, 45);
// ESC followed by any other byte is ESC (27) and then that byte's key;
// an ESC with no byte after it within esc_wait is ESC alone. NUL is Ctrl-@,
// which the PC keyboard gives as 0, 3 (a lone 0 would make the next key a
// scan code). Every other byte is its own key code.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds esc_wait{50};

    void feed(uint8_t byte, Clock::time_point now);
    bool waiting(Clock::time_point now); // a key code can be read
    int next(Clock::time_point now);     // the next key code, -1 when none
    bool has_codes() const { return !codes_.empty(); }
    void clear();

private:
    void push_key(uint8_t byte);

    std::deque<uint8_t> codes_;
    bool esc_pending_ = false;
    Clock::time_point esc_time_{};
};

// Raw mode on a terminal on stdin (no echo, no line editing; Ctrl-C still
// raises SIGINT). False, and no keyboard, without a terminal or when the
// process is not in the terminal's foreground.
bool keyboard_open();
// Back to the mode found at keyboard_open; safe in a signal handler.
void keyboard_restore_terminal();
// Restores the terminal and ends the keyboard.
void keyboard_close();
// The descriptor to wait on, -1 without a keyboard.
int keyboard_fd();
// Decoded key codes are waiting.
bool keyboard_input_pending();

} // namespace linux_platform
