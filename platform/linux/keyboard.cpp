#include "platform/linux/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/platform.h"

namespace linux_platform {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t ctrl_at_scan_code = 3;

void KeyDecoder::feed(uint8_t byte, Clock::time_point now) {
    if (esc_pending_) {
        esc_pending_ = false;
        if (byte == 'x' || byte == 'X') {
            codes_.push_back(0);
            codes_.push_back(PF_SCAN_ALT_X);
            return;
        }
        codes_.push_back(esc);
        push_key(byte);
        return;
    }
    if (byte == esc) {
        esc_pending_ = true;
        esc_time_ = now;
        return;
    }
    push_key(byte);
}

void KeyDecoder::push_key(uint8_t byte) {
    codes_.push_back(byte);
    if (byte == 0) codes_.push_back(ctrl_at_scan_code);
}

bool KeyDecoder::waiting(Clock::time_point now) {
    if (esc_pending_ && now - esc_time_ >= esc_wait) {
        esc_pending_ = false;
        codes_.push_back(esc);
    }
    return !codes_.empty();
}

int KeyDecoder::next(Clock::time_point now) {
    if (!waiting(now)) return -1;
    int code = codes_.front();
    codes_.pop_front();
    return code;
}

void KeyDecoder::clear() {
    codes_.clear();
    esc_pending_ = false;
}

namespace {

termios saved_mode{};
volatile sig_atomic_t raw_mode_on = 0;
int key_fd = -1;
KeyDecoder decoder;

// Reads what the terminal has sent, only when the decoded keys are used up,
// so that the queue stays a few bytes long.
void read_keys() {
    if (key_fd < 0 || decoder.has_codes()) return;
    uint8_t bytes[32];
    ssize_t n = read(key_fd, bytes, sizeof bytes); // VMIN 0, VTIME 0: returns at once
    const auto now = KeyDecoder::Clock::now();
    for (ssize_t i = 0; i < n; ++i) decoder.feed(bytes[i], now);
}

} // namespace

bool keyboard_open() {
    if (key_fd >= 0) return true;
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    saved_mode = mode;
    mode.c_lflag &= ~(ECHO | ICANON | IEXTEN);
    mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP); // Enter is CR, Ctrl-S and Ctrl-Q are keys
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
    raw_mode_on = 1;
    key_fd = STDIN_FILENO;
    decoder.clear();
    return true;
}

void keyboard_restore_terminal() {
    if (!raw_mode_on) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_mode_on = 0;
}

void keyboard_close() {
    keyboard_restore_terminal();
    key_fd = -1;
    decoder.clear();
}

int keyboard_fd() { return key_fd; }

bool keyboard_input_pending() { return decoder.has_codes(); }

} // namespace linux_platform

bool pf_key_waiting() {
    linux_platform::read_keys();
    return linux_platform::decoder.waiting(linux_platform::KeyDecoder::Clock::now());
}

int pf_read_key() {
    linux_platform::read_keys();
    int code = linux_platform::decoder.next(linux_platform::KeyDecoder::Clock::now());
    return code < 0 ? 0 : code;
}
