#include "mail/box.h"

#include <array>
#include <cstdio>

#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "base/text.h"
#include "commands/replies.h"
#include "mail/box_wait.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

uint16_t box_attempts_left;
int16_t box_retry_wait;
int16_t box_path_index;
BoxState box_state;
int16_t gate_index;
int16_t box_tries_per_path;
int16_t box_attempt_seconds;
int16_t box_retry_delay;

namespace {

constexpr int16_t start_tries_per_path = 2;
constexpr int16_t start_attempt_seconds = 54;
constexpr int16_t start_retry_delay = 12;

struct BoxSetting {
    int16_t* value;
    NumberField range;
    int16_t start;       // the value at start, and what a stored value out of range loads as
    const char* message; // sent with the value and CR behind it
};

constexpr int setting_count = 5;
using BoxSettings = std::array<BoxSetting, setting_count>;

// The five values in the order of the command and of header line 2. The
// path and gateway ranges follow the configuration.
BoxSettings box_settings() {
    return {{
        {&box_path_index, {0, box_path_count - 1}, 0, "Chybny box "},
        {&gate_index, {0, gate_count - 1}, 0, "Chybna brana "},
        {&box_tries_per_path, {1, 39}, start_tries_per_path, "Chybny pocet pokusu o pripojeni "},
        {&box_attempt_seconds, {1, 54}, start_attempt_seconds, "Chybna delka pokusu o pripojeni "},
        {&box_retry_delay, {2, 119}, start_retry_delay, "Chybna prodleva odlozeni pripojovani "},
    }};
}

// Up to five integers from text; the count read (and the characters used).
int read_box_values(const char* text, int (&v)[setting_count], int* used) {
    *used = 0;
    return std::sscanf(text, "%i %i %i %i %i%n", &v[0], &v[1], &v[2], &v[3], &v[4], used);
}

} // namespace

void box_disconnect() {
    for (;;) {
        tnc_send_command("D\r");
        bool confirmed = false;
        while (!confirmed && tnc_rx_waiting()) {
            tnc_receive();
            confirmed = starts_with(line_buffer, not_connected_prefix) || starts_with(line_buffer, "* (10) ");
        }
        if (confirmed || pf_stop_requested()) break;
    }
    tnc_set_my_call(SecretCall);
    tnc_select_channel(broadcast_channel);
}

void box_grant_attempts() {
    box_attempts_left = static_cast<uint16_t>(box_path_count * box_tries_per_path);
    box_retry_wait = countdown_off;
}

void box_stop_attempts() {
    box_attempts_left = 0;
    box_retry_wait = countdown_off;
}

void box_set_attempts(uint16_t attempts, int16_t wait) {
    box_attempts_left = attempts;
    box_retry_wait = wait;
}

void box_start_at_first_path() { box_path_index = 0; }

void box_set_state(BoxState state) { box_state = state; }

void box_attempt_begin() {
    box_retry_wait = countdown_off;
    --box_attempts_left;
}

void box_attempt_end(bool mail_left) {
    box_state = BoxState::idle;
    if (!mail_left) {
        box_attempts_left = 0;
        return;
    }
    if (++box_path_index >= box_path_count) box_path_index = 0;
    if (box_attempts_left == 0) box_retry_wait = box_retry_delay;
}

void box_quit(void (*serve)()) {
    box_state = BoxState::logging_out;
    const BoxWaitBound bound = box_minutes_bound(5);
    tnc_send_string("Q\r");
    box_wait(bound, serve, [](bool late) -> std::optional<bool> {
        const bool gone = starts_with(line_buffer, "* (10) D") || starts_with(line_buffer, "* CHAN");
        if (late || gone) return true;
        return std::nullopt;
    });
}

void box_retry_minute() {
    if (box_retry_wait == 0) box_grant_attempts();
    if (box_retry_wait < countdown_off) --box_retry_wait;
}

namespace {

// The values given, each applied when it is in range and answered with its
// message when not. A number is read whole, so one too wide for its field is
// answered too, never wrapped into it.
void apply_box_settings(const char* a) {
    const BoxSettings settings = box_settings();
    NumberField ranges[setting_count];
    for (int i = 0; i < setting_count; ++i) ranges[i] = settings[static_cast<size_t>(i)].range;
    long v[setting_count];
    const int given = scan_numbers(a, "%i %i %i %i %i", ranges, v).read;
    for (int i = 0; i < given; ++i) {
        const BoxSetting& s = settings[static_cast<size_t>(i)];
        if (number_fits(v[i], s.range))
            *s.value = static_cast<int16_t>(v[i]);
        else
            tnc_printf("%s%li\r", s.message, v[i]);
    }
    tnc_drain();
}

// An index into the two configured values, when it points at one.
const char* configured(char* const values[2], int16_t index, int count) {
    return count > 0 && index >= 0 && index < 2 ? values[index] : nullptr;
}

} // namespace

void box_command(const char* a) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    if (!no_argument(a)) apply_box_settings(a);
    tnc_send_string("Akt. box ");
    if (const char* box = configured(conn_box, box_path_index, box_path_count)) {
        tnc_send_string(box);
        const char* path = conn_path[box_path_index];
        if (path != nullptr) {
            tnc_send_string(" pres ");
            tnc_send_string(path);
        } else {
            tnc_send_string(" primo");
        }
    } else {
        tnc_send_string("nelze nadefinovat");
    }
    tnc_send_string(", akt. brana ");
    const char* gateway = configured(gate, gate_index, gate_count);
    tnc_send_string(gateway != nullptr ? gateway : "nelze nadefinovat");
    tnc_send_cr();
    tnc_printf("(box %i, brana %i)\r%i pokusu %i sec, prip. odlozeni o %i min\r", box_path_index, gate_index,
               box_tries_per_path, box_attempt_seconds, box_retry_delay);
    tnc_drain();
}

void box_header_write() {
    data_write_formatted("%i %i %i %i %i", box_path_index, gate_index, box_tries_per_path, box_attempt_seconds,
                         box_retry_delay);
}

// A value that does not read keeps the value it has; one that reads but
// lies outside the command's range loads as the start value, so that no
// stored value can stop the attempts or hold a wait.
bool box_header_read(const char* text, int* used) {
    const BoxSettings settings = box_settings();
    int v[setting_count];
    const int n = read_box_values(text, v, used);
    for (int i = 0; i < n; ++i) {
        const BoxSetting& s = settings[static_cast<size_t>(i)];
        *s.value = number_fits(v[i], s.range) ? static_cast<int16_t>(v[i]) : s.start;
    }
    return n == setting_count;
}

void box_reset() {
    box_stop_attempts();
    box_state = BoxState::idle;
    for (const BoxSetting& s : box_settings()) *s.value = s.start;
}
