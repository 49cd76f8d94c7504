#include "mail/mail_queue.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "base/memory.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "platform/platform.h"
#include "tnc/tnc_io.h"

QueuedMail* mail_queue;
QueuedMail* mail_in_delivery;

namespace {

// A user cancelled mail_in_delivery: it has left the queue, its record waits
// for the end of the delivery.
bool delivery_cancelled;

bool is_text_byte(unsigned char c) { return c >= 0x20 && c <= 0x7F; }
bool is_word_byte(unsigned char c) { return c >= 0x21 && c <= 0x7F; }

char* skip_spaces(char* p) {
    while (*p == ' ') ++p;
    return p;
}

void send_call_and_command(const QueuedMail* m) {
    tnc_send_string(m->address->call);
    tnc_send_string(" \"");
    tnc_send_string(m->command);
    tnc_send_string("\"\r");
}

void free_mail(QueuedMail* m) {
    heap_free(m->command);
    heap_free(m);
}

// Takes the mail behind link out of the queue with its confirmation.
void remove_mail(QueuedMail** link) {
    QueuedMail* m = *link;
    *link = m->next;
    tnc_send_string("zruseno, ");
    send_call_and_command(m);
    tnc_drain();
    address_release(m->address);
    if (m == mail_in_delivery)
        delivery_cancelled = true;
    else
        free_mail(m);
    if (mail_queue == nullptr) box_stop_attempts();
}

long limited(long v, long low, long high) { return v < low ? low : v > high ? high : v; }

} // namespace

void mail_warn_unconfigured(bool gateway_too) {
    const char* warning = nullptr;
    if (box_path_count == 0)
        warning = "Pripojeni na box nenadefinovane, prikaz nema efekt\r";
    else if (gateway_too && gate_count == 0)
        warning = "Internet brana nenadefinovana, zkracene adresy nefunguji\r";
    if (warning == nullptr) return;
    tnc_send_string(warning);
    tnc_drain();
}

bool mail_parse_target(char* p, char** recipient, char** command) {
    if (!is_word_byte(static_cast<unsigned char>(*p))) return false;
    char* end = p;
    while (is_word_byte(static_cast<unsigned char>(*end))) ++end;
    if (*end != ' ' || end - p > address_max_length) return false;
    *end = '\0';
    char* c = skip_spaces(end + 1);
    if (!is_text_byte(static_cast<unsigned char>(*c))) return false;
    char* c_end = c;
    while (is_text_byte(static_cast<unsigned char>(*c_end))) ++c_end;
    *c_end = '\0';
    *recipient = p;
    *command = c;
    return true;
}

void mail_add(char* recipient, const char* command) {
    if (memory_short()) {
        reply_no_memory();
        return;
    }
    const bool was_empty = mail_queue == nullptr;
    AddressEntry* address =
        address_find_or_add(recipient, address_unchanged, address_unchanged, address_unchanged, address_unchanged);
    char* copy = address != nullptr ? heap_strdup(command) : nullptr;
    auto* m = copy != nullptr ? static_cast<QueuedMail*>(pf_alloc(sizeof(QueuedMail))) : nullptr;
    if (m == nullptr) {
        heap_free(copy);
        reply_no_memory();
        return;
    }
    if (was_empty) box_start_at_first_path();
    *m = {take_next_free_id(), address, copy, nullptr};
    QueuedMail** tail = &mail_queue;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = m;
    address_hold(address);
    tnc_send_string("Mail ");
    tnc_send_string(address->call);
    tnc_printf(", ID=%u, \"", m->id);
    tnc_send_string(m->command);
    tnc_send_string("\"\r");
    tnc_drain();
    if (box_attempts_left == 0) box_grant_attempts();
}

void mail_add_to_all(const char* text) {
    SubCommandText rest;
    copy_with_lower_first_word(text + 1, rest);
    for (AddressEntry* e = address_book; e != nullptr; e = e->next) {
        char recipient[data_string_size];
        std::snprintf(recipient, sizeof recipient, "%s", e->call);
        mail_add(recipient, rest);
    }
}

void mail_list() {
    tnc_send_string("Zarazeno:\r");
    if (mail_queue == nullptr) tnc_send_string("zadne odchozi maily\r");
    tnc_drain();
    for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next) {
        tnc_printf("ID=%u, ", m->id);
        send_call_and_command(m);
        tnc_drain();
    }
}

void mail_cancel(uint16_t id) {
    tnc_printf("ID=%u ", id);
    QueuedMail** link = &mail_queue;
    while (*link != nullptr && (*link)->id != id) link = &(*link)->next;
    if (*link == nullptr) {
        tnc_send_string("nenalezeno\r");
        tnc_drain();
        return;
    }
    remove_mail(link);
}

QueuedMail* mail_delivery_begin() {
    mail_in_delivery = mail_queue;
    return mail_in_delivery;
}

void mail_delivery_end(bool delivered) {
    QueuedMail* m = mail_in_delivery;
    mail_in_delivery = nullptr;
    if (m == nullptr) return;
    if (delivery_cancelled) {
        delivery_cancelled = false;
        free_mail(m);
        return;
    }
    if (!delivered) return;
    QueuedMail** link = &mail_queue;
    while (*link != m) link = &(*link)->next;
    run_with_output_muted([link] { remove_mail(link); });
}

void mail_show_connection() {
    tnc_send_string("Pripojeni:\r");
    tnc_drain();
    tnc_printf("stav %i, ted ", static_cast<int>(box_state));
    const auto attempts = static_cast<int16_t>(box_attempts_left);
    if (attempts > 0)
        tnc_printf("%i pokusu", attempts);
    else
        tnc_send_string("zadne pokusy");
    tnc_send_string(", odklad ");
    if (box_retry_wait < countdown_off)
        tnc_printf("jeste %i minut\r", box_retry_wait);
    else
        tnc_send_string("nenaplanovany\r");
    tnc_drain();
}

void mail_set_attempts(long attempts, long wait) {
    box_set_attempts(static_cast<uint16_t>(limited(attempts, 0, 60)),
                     static_cast<int16_t>(limited(wait, 2, countdown_off)));
}

namespace {

void set_attempts_from(char* rest) {
    // Both go into 16-bit arguments, which limit them further.
    constexpr NumberField fields[] = {int16_field, int16_field};
    long v[2];
    const NumberScan scan = scan_numbers(rest, "%i %i", fields, v);
    if (scan.read == 2 && scan.fit) {
        mail_set_attempts(v[0], v[1]);
        mail_show_connection();
    } else {
        reply_bad_parameters();
    }
}

void add_to_all_from(char* rest) {
    if (no_argument(rest))
        reply_bad_parameters();
    else
        mail_add_to_all(rest);
}

constexpr SubCommand sub_words[] = {
    {"zrus", "z", [](char* rest) { with_id_argument(rest, mail_cancel); }},
    {"nastav", "nas", set_attempts_from},
    {"all", nullptr, add_to_all_from},
};

} // namespace

void mail_command(const char* a) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    mail_warn_unconfigured(true);
    if (no_argument(a)) {
        mail_list();
        mail_show_connection();
        return;
    }
    SubCommandText p;
    if (run_sub_command(sub_words, a + 1, p)) return;
    char* recipient = nullptr;
    char* command = nullptr;
    if (mail_parse_target(skip_spaces(p), &recipient, &command))
        mail_add(recipient, command);
    else
        reply_bad_parameters();
}

void mail_record_load(const DataRecord& record) {
    char call[data_string_size];
    std::memcpy(call, record.strings[0], sizeof call);
    mail_add(call, record.strings[1]);
}

void mail_record_save(const RecordKind& kind) {
    for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next) {
        const char* const strings[] = {m->address->call, m->command};
        data_write_record(kind, nullptr, strings);
    }
}

void mail_queue_reset() {
    while (mail_queue != nullptr) {
        QueuedMail* m = mail_queue;
        mail_queue = m->next;
        free_mail(m);
    }
    if (mail_in_delivery != nullptr && delivery_cancelled) free_mail(mail_in_delivery);
    mail_in_delivery = nullptr;
    delivery_cancelled = false;
}
