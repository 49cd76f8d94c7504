#include "mail/box.h"

#include <cstdio>

#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "base/text.h"
#include "commands/replies.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

uint16_t box_attempts_left;
int16_t box_retry_wait;
int16_t box_path_index;
uint8_t box_state;
int16_t gate_index;
int16_t box_tries_per_path;
int16_t box_attempt_seconds;
int16_t box_retry_delay;

namespace {

// Header line 2 in file order.
int16_t* const header_fields[] = {&box_path_index, &gate_index, &box_tries_per_path,
                                   &box_attempt_seconds, &box_retry_delay};

} // namespace

void box_disconnect() {
    for (;;) {
        tnc_send_command("D\r");
        bool confirmed = false;
        while (!confirmed && tnc_rx_waiting() == 1) {
            tnc_receive();
            confirmed = starts_with(line_buffer, not_connected_prefix) ||
                        starts_with(line_buffer, "* (10) ");
        }
        if (confirmed || pf_stop_requested()) break;
    }
    tnc_set_my_call(SecretCall);
    tnc_select_channel(broadcast_channel);
}

void box_quit(void (*serve)()) {
    box_state = 3;
    read_time_now();
    int deadline = time_now.minute + 5;
    if (deadline > 59) deadline -= 60;
    tnc_send_string("Q\r");
    for (;;) {
        if (tnc_rx_waiting() != 1) serve();
        tnc_receive();
        read_time_now();
        if (time_now.minute == deadline || starts_with(line_buffer, "* (10) D") ||
            starts_with(line_buffer, "* CHAN") || pf_stop_requested())
            break;
    }
}

void box_retry_minute() {
    if (box_retry_wait == 0) {
        box_attempts_left = static_cast<uint16_t>(box_path_count * box_tries_per_path);
        box_retry_wait = countdown_off;
    }
    if (box_retry_wait < countdown_off) --box_retry_wait;
}

namespace {

struct BoxSetting {
    int16_t* value;
    NumberField range;
    const char* message; // sent with the value and CR behind it
};

// The five values of the command in the order it reads them.
void apply_box_settings(const char* a) {
    const BoxSetting settings[] = {
        {&box_path_index, {0, box_path_count - 1}, "Chybny box "},
        {&gate_index, {0, gate_count - 1}, "Chybna brana "},
        {&box_tries_per_path, {1, 39}, "Chybny pocet pokusu o pripojeni "},
        {&box_attempt_seconds, {1, 54}, "Chybna delka pokusu o pripojeni "},
        {&box_retry_delay, {2, 119}, "Chybna prodleva odlozeni pripojovani "},
    };
    NumberField ranges[5];
    for (int i = 0; i < 5; ++i) ranges[i] = settings[i].range;
    long v[5];
    const int given = scan_numbers(a, "%i %i %i %i %i", ranges, v).read;
    for (int i = 0; i < given; ++i) {
        const BoxSetting& s = settings[i];
        if (number_fits(v[i], s.range)) *s.value = static_cast<int16_t>(v[i]);
        else tnc_printf("%s%li\r", s.message, v[i]);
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
    data_write_formatted("%i %i %i %i %i", box_path_index, gate_index, box_tries_per_path,
                         box_attempt_seconds, box_retry_delay);
}

bool box_header_read(const char* text, int* used) {
    // Read as int and kept to 16 bits, as the 16-bit read always did: 40000
    // becomes -25536.
    int v[5];
    for (int i = 0; i < 5; ++i) v[i] = *header_fields[i];
    *used = 0;
    const int n = std::sscanf(text, "%i %i %i %i %i%n", &v[0], &v[1], &v[2], &v[3], &v[4], used);
    for (int i = 0; i < 5; ++i) *header_fields[i] = static_cast<int16_t>(v[i]);
    return n == 5;
}

void box_reset() {
    box_attempts_left = 0;
    box_retry_wait = countdown_off;
    box_path_index = 0;
    box_state = 0;
    gate_index = 0;
    box_tries_per_path = 2;
    box_attempt_seconds = 54;
    box_retry_delay = 12;
}
