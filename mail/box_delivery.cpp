#include "mail/box_delivery.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "base/random.h"
#include "base/text.h"
#include "commands/dispatcher.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "mail/box_wait.h"
#include "mail/mail_queue.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

char box_prompt[20];
char login_answer[80];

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

// The path of the connection in use, fixed when the attempt starts: a sysop
// who chooses another path meanwhile changes the next attempt, not the
// password or the footer of this one.
int16_t connection_path;

// The prompt has been seen: a later test must not see it again before the
// box sends it anew.
void forget_prompt() { tnc_forget_partial_line(); }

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
    const char* password = conn_password[connection_path];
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

BoxLogin box_connect(void (*serve)()) {
    box_set_state(BoxState::connecting);
    connection_path = box_path_index;
    const int length = 7 + random_below(64);
    const char* box_call = conn_box[connection_path];
    build_box_prompt(box_call);
    tnc_select_channel(box_channel);
    tnc_set_my_call(BoxUserCall);
    const BoxWaitBound challenge_bound = box_seconds_bound(box_attempt_seconds);
    const BoxWaitBound prompt_bound = box_minutes_bound(5);
    tnc_send_esc();
    tnc_send_string("C ");
    tnc_send_string(box_call);
    if (conn_path[connection_path] != nullptr) {
        tnc_send_char(' ');
        tnc_send_string(conn_path[connection_path]);
    }
    tnc_send_cr();

    // A report on channel 10 other than the connect ends the attempt.
    const BoxLogin challenge = box_wait(challenge_bound, serve, [box_call](bool late) -> std::optional<BoxLogin> {
        if (starts_with(line_buffer, box_report) && line_buffer[7] != 'C') return BoxLogin::link_report;
        if (late) return BoxLogin::no_challenge;
        if (starts_with(line_buffer, box_call)) return BoxLogin::logged_in;
        return std::nullopt;
    });
    if (challenge != BoxLogin::logged_in) return challenge;
    build_login_answer(line_buffer, length);
    tnc_send_string(login_answer);
    tnc_send_cr();
    return box_wait(prompt_bound, serve, [](bool late) -> std::optional<BoxLogin> {
        if (starts_with(line_buffer, box_report)) return BoxLogin::link_report;
        if (late) return BoxLogin::no_prompt;
        if (!starts_with(rx_line, box_prompt)) return std::nullopt;
        forget_prompt();
        return BoxLogin::logged_in;
    });
}

namespace {

// The send line's target: the gateway for "@" recipients when one is
// configured, otherwise the recipient itself.
const char* mail_target(const QueuedMail* m) {
    const char* call = m->address->call;
    if (call[0] == '@' && gate_count > 0 && gate_index >= 0 && gate_index < 2 && gate[gate_index] != nullptr)
        return gate[gate_index];
    return call;
}

// The command's first word in upper case.
void send_command_word(const char* command) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(command); *p >= 0x21 && *p <= 0x7F; ++p)
        tnc_send_char(static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
}

// The mail's command as the dispatcher would run it, but only the words a
// mail may run, and with a command text that is no command sent as it is.
void run_mail_command(char* command) {
    lower_first_word(command);
    size_t word_length = 0;
    if (const Command* c = find_command(command, true, &word_length)) {
        c->routine(command + word_length);
    } else {
        tnc_send_string(command);
        tnc_send_cr();
    }
}

void send_footer(const QueuedMail* m) {
    read_date_now();
    tnc_send_char('<');
    tnc_send_string(conn_box[connection_path]);
    tnc_printf(" #%u %d.%d. %d:%02d:%02d", unsigned{m->id}, date_now.day, date_now.month, time_now.hour,
               time_now.minute, time_now.second);
    tnc_send_string(" (c)QV>\r");
    tnc_send_string("NNNN\r");
}

} // namespace

MailSend mail_deliver(QueuedMail* m, void (*serve)()) {
    box_set_state(BoxState::sending);
    const BoxWaitBound bound = box_minutes_bound(5);
    tnc_send_string("s ");
    tnc_send_string(mail_target(m));
    tnc_send_char(' ');
    send_command_word(m->command);
    tnc_send_char(' ');
    tnc_send_string(MyCall);
    tnc_send_cr();
    // Only what the box answers to this line counts.
    tnc_forget_line();
    const MailSend request = box_wait(bound, serve, [](bool late) -> std::optional<MailSend> {
        if (starts_with(rx_line, box_prompt)) return MailSend::prompt_instead;
        if (starts_with(line_buffer, box_report)) return MailSend::link_report;
        if (late) return MailSend::no_progress;
        if (starts_with(line_buffer, "a ukonci pomoci")) return MailSend::delivered;
        return std::nullopt;
    });
    if (request != MailSend::delivered) return request;
    const char* recipient = m->address->call;
    if (recipient[0] == '@') {
        char address[160];
        mail_internet_address(recipient, address, sizeof address);
        tnc_send_string("smtp: ");
        tnc_send_string(address);
        tnc_send_cr();
    }
    run_mail_command(m->command);
    send_footer(m);
    return box_wait(bound, serve, [](bool late) -> std::optional<MailSend> {
        if (starts_with(line_buffer, box_report)) return MailSend::link_report;
        if (late) return MailSend::no_progress;
        if (!starts_with(rx_line, box_prompt)) return std::nullopt;
        tnc_drain();
        forget_prompt();
        return MailSend::delivered;
    });
}

// The mail stays valid while it is sent even when a user cancels it
// meanwhile: mail_delivery_end frees it only afterwards.
bool mail_deliver_all(void (*serve)()) {
    while (mail_queue != nullptr) {
        const bool delivered = mail_deliver(mail_delivery_begin(), serve) == MailSend::delivered;
        mail_delivery_end(delivered);
        if (!delivered) return false;
    }
    return true;
}

void box_attempt(void (*serve)()) {
    box_attempt_begin();
    if (box_connect(serve) == BoxLogin::logged_in && mail_deliver_all(serve)) box_quit(serve);
    box_disconnect();
    box_attempt_end(mail_queue != nullptr);
}

void mail_internet_address(const char* r, char* out, size_t size) {
    if (r[0] != '\0' && r[1] == '%' && r[2] == '0') {
        const SmsOperator op = sms_operator(r + 2);
        std::snprintf(out, size, "%s%s@%s", sms_number_prefix(), r + 2, op == no_operator ? "" : sms_gate_domain(op));
        // The configuration keeps its texts in upper case.
        lower_case(out);
    } else {
        std::snprintf(out, size, "%s", r[0] != '\0' ? r + 1 : r);
    }
}

void box_delivery_reset() {
    connection_path = 0;
    box_prompt[0] = '\0';
    login_answer[0] = '\0';
}
