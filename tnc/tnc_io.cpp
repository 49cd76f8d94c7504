// Sending to the TNC and assembling received lines.
#include "tnc/tnc_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

// Start values: tnc_io_reset.
uint8_t driver_missing;
uint8_t output_muted;
uint8_t echo_off;
uint8_t last_rx_char;
char rx_line[256];
int16_t rx_length;
char line_buffer[256];
char tnc_printf_buffer[256];
const char sysop_word[] = "sysop";
const char sysop_short_form[] = "sys";
void (*tnc_send_observer)(const char* bytes, size_t length) = nullptr;

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t BS = 0x08;
constexpr int16_t rx_line_max = sizeof rx_line - 1; // characters beyond are dropped

void send_raw(uint8_t c) {
    // A TNC that never takes the byte holds the station only until an end
    // is requested.
    while (!tnc_tx_ready()) {
        if (pf_stop_requested()) return;
    }
    pf_tnc_write(c);
}

// The line so far is a login word, in any case, and its space.
bool echo_masked() {
    for (const char* word : {sysop_word, sysop_short_form}) {
        const int16_t n = static_cast<int16_t>(std::strlen(word));
        if (rx_length <= n || rx_line[n] != ' ') continue;
        int16_t i = 0;
        while (i < n && (rx_line[i] | 0x20) == word[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

void echo(uint8_t c) {
    if (echo_off != 0) return;
    const char shown = static_cast<int8_t>(c) > 31 && echo_masked() ? '*' : static_cast<char>(c);
    pf_console_write(&shown, 1);
}

} // namespace

uint8_t tnc_check_driver() {
    driver_missing = pf_tnc_present() ? 0 : 0xFF;
    return driver_missing;
}

bool tnc_rx_waiting() { return pf_tnc_rx_waiting(); }

bool tnc_tx_ready() { return pf_tnc_tx_ready(); }

void tnc_send_char(char c) {
    if (output_muted) return;
    send_raw(static_cast<uint8_t>(c));
    if (tnc_send_observer != nullptr) tnc_send_observer(&c, 1);
}

void tnc_send_esc() { tnc_send_char(static_cast<char>(ESC)); }

void tnc_send_cr() { tnc_send_char(static_cast<char>(CR)); }

void tnc_send_string(const char* s) {
    if (output_muted) return;
    // An 8-bit position: at most 255 characters go out.
    size_t sent = 0;
    for (uint8_t i = 0; s[i] != '\0'; ++i) {
        send_raw(static_cast<uint8_t>(s[i]));
        sent = i + 1u;
        if (i == 254) break;
    }
    if (tnc_send_observer != nullptr) tnc_send_observer(s, sent);
}

void tnc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(tnc_printf_buffer, sizeof tnc_printf_buffer, format, args);
    va_end(args);
    tnc_send_string(tnc_printf_buffer);
}

void tnc_receive() {
    last_rx_char = 0;
    while (tnc_rx_waiting() && last_rx_char != LF) {
        const uint8_t c = pf_tnc_read();
        last_rx_char = c;
        echo(c);
        if (static_cast<int8_t>(c) > 31) {
            if (rx_length < rx_line_max) {
                rx_line[rx_length++] = static_cast<char>(c);
                rx_line[rx_length] = '\0';
            }
        } else if (c == LF) {
            if (rx_length == 0) std::strcpy(rx_line, " ");
            std::memcpy(line_buffer, rx_line, sizeof line_buffer);
            rx_length = 0;
            rx_line[0] = '\0';
        } else if (c == BS && rx_length > 0) {
            rx_line[--rx_length] = '\0';
        }
    }
}

void tnc_drain() {
    while (tnc_rx_waiting()) tnc_receive();
}

bool tnc_wait_line() {
    tnc_forget_line();
    while (line_buffer[0] == '\0') {
        // Only a silent TNC is given up; one that answers is read to the end.
        if (!tnc_rx_waiting() && pf_stop_requested()) return false;
        tnc_receive();
    }
    return true;
}

void tnc_forget_line() { line_buffer[0] = '\0'; }

void tnc_forget_partial_line() {
    rx_line[0] = '\0';
    rx_length = 0;
}

TncHold::TncHold(Switch held) : flag_(held == hold_mute ? &output_muted : &echo_off), before_(*flag_) { *flag_ = 1; }

TncHold::~TncHold() { *flag_ = before_; }

void tnc_io_reset() {
    driver_missing = 0xFF;
    output_muted = 0;
    echo_off = 0;
    last_rx_char = 0;
    rx_line[0] = '\0';
    rx_length = 0;
    std::memset(line_buffer, 0, sizeof line_buffer);
    tnc_printf_buffer[0] = '\0';
}
