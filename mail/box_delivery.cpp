#include "mail/box_delivery.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "base/random.h"
#include "base/text.h"
#include "mail/box.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

char box_prompt[20];
char login_answer[80];

const char* const sms_gateway_domains[3] = {
    "sms.operator-e.example",
    "sms.operator-p.example",
    "sms.operator-o.example",
};

namespace {

enum SmsOperator { operator_e, operator_p, operator_o, no_operator };

// By the first digits of the national number.
SmsOperator sms_operator(const char* number) {
    struct Prefix {
        const char* digits;
        SmsOperator op;
    };
    static constexpr Prefix prefixes[] = {
        {"0601", operator_e}, {"0602", operator_e}, {"0606", operator_e}, {"0607", operator_e},
        {"0603", operator_p}, {"0604", operator_p}, {"0605", operator_p}, {"0608", operator_o},
        {"0723", operator_e}, {"0724", operator_e}, {"073", operator_p},
    };
    for (const Prefix& p : prefixes) {
        // "073" takes any fourth character, but there must be one.
        if (starts_with(number, p.digits) && std::strlen(number) >= 4) return p.op;
    }
    return no_operator;
}

constexpr int answer_length = 79;
constexpr const char* box_report = "* (10) ";

// A minute five minutes ahead, reached 4 to 5 minutes after it was set.
int minute_deadline() {
    const int m = time_now.minute + 5;
    return m > 59 ? m - 60 : m;
}

// One step of every wait of the dialogue; true when the wait must end
// because the program is asked to stop.
bool wait_step(void (*serve)()) {
    if (tnc_rx_waiting() != 1) serve();
    tnc_receive();
    return pf_stop_requested();
}

bool clock_shows_minute(int minute) {
    read_time_now();
    return time_now.minute == minute;
}

void build_box_prompt(const char* box_call) {
    const size_t user = std::strcspn(BoxUserCall, "-");
    std::snprintf(box_prompt, sizeof box_prompt, "%.*s@%s", static_cast<int>(user), BoxUserCall, box_call);
}

char random_digit(uint16_t below, char first) { return static_cast<char>(first + random_below(below)); }

// Digits with the five password characters the challenge asks for at
// positions length+1 to length+5; a position outside the password gives a
// digit instead, so that nothing beyond it is ever read.
void build_login_answer(const char* challenge, int length) {
    int positions[5] = {};
    if (std::strlen(challenge) > 8)
        std::sscanf(challenge + 8, "%i %i %i %i %i", &positions[0], &positions[1], &positions[2], &positions[3],
                    &positions[4]);
    const char* password = conn_password[box_path_index];
    const int password_length = static_cast<int>(std::strlen(password));
    login_answer[0] = random_digit(9, '1');
    for (int i = 1; i < answer_length; ++i) {
        const int asked = i - length; // 0 to 4 for the password characters
        if (asked >= 0 && asked < 5 && positions[asked] >= 1 && positions[asked] <= password_length)
            login_answer[i] = password[positions[asked] - 1];
        else
            login_answer[i] = random_digit(10, '0');
    }
    login_answer[answer_length] = '\0';
}

} // namespace

uint8_t box_connect(void (*serve)()) {
    box_state = 1;
    // A path index that a damaged data file left outside the paths.
    if (box_path_index < 0 || box_path_index >= box_path_count) box_path_index = 0;
    const int length = 7 + random_below(64);
    const char* box_call = conn_box[box_path_index];
    build_box_prompt(box_call);
    tnc_select_channel(box_channel);
    tnc_set_my_call(BoxUserCall);
    read_time_now();
    int second_deadline = time_now.second + box_attempt_seconds;
    if (second_deadline > 59) second_deadline -= 60;
    const int deadline = minute_deadline();
    tnc_send_esc();
    tnc_send_string("C ");
    tnc_send_string(box_call);
    if (conn_path[box_path_index] != nullptr) {
        tnc_send_char(' ');
        tnc_send_string(conn_path[box_path_index]);
    }
    tnc_send_cr();

    for (;;) {
        if (wait_step(serve)) return 2;
        if (starts_with(line_buffer, box_report) && line_buffer[7] != 'C') return 1;
        read_time_now();
        if (time_now.second == second_deadline) return 2;
        if (starts_with(line_buffer, box_call)) break;
    }
    build_login_answer(line_buffer, length);
    tnc_send_string(login_answer);
    tnc_send_cr();
    for (;;) {
        if (wait_step(serve)) return 4;
        if (starts_with(line_buffer, box_report)) return 1;
        if (clock_shows_minute(deadline)) return 4;
        if (starts_with(rx_line, box_prompt)) return 0;
    }
}

void mail_internet_address(const char* r, char* out, size_t size) {
    if (r[0] != '\0' && r[1] == '%' && r[2] == '0') {
        const SmsOperator op = sms_operator(r + 2);
        std::snprintf(out, size, "+42%s@%s", r + 2, op == no_operator ? "" : sms_gateway_domains[op]);
    } else {
        std::snprintf(out, size, "%s", r[0] != '\0' ? r + 1 : r);
    }
}

void box_delivery_reset() {
    box_prompt[0] = '\0';
    login_answer[0] = '\0';
}
