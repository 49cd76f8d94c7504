#include "services/talk.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/data_file.h"
#include "base/memory.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

TalkMessage* talk_messages;

namespace {

const char* caller_call() { return channel_info[current_channel].call; }

void free_message(TalkMessage* m) {
    heap_free(m->sender);
    heap_free(m->addressee);
    heap_free(m->text);
    heap_free(m);
}

// Unlinks the record that follows prev (the first one when prev is nullptr).
void unlink_after(TalkMessage* prev, TalkMessage* m) {
    if (prev == nullptr)
        talk_messages = m->next;
    else
        prev->next = m->next;
}

char* upper_copy(const char* text) {
    char* copy = heap_strdup(text);
    if (copy != nullptr) upper_case(copy);
    return copy;
}

const char* skip_spaces(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

// "z 17" or "zrus 17": the number behind the word. A word without a readable
// number is answered as an ID that no message carries, without a search;
// one that no ID can be is refused.
void cancel_by_text(const char* after_word) {
    long id = 0;
    const NumberScan scan = scan_numbers(after_word, "%u", &uint16_field, &id);
    if (scan.read == 0) {
        tnc_printf("ID=%u nenalezeno\r", 0u);
        tnc_drain();
    } else if (scan.fit) {
        talk_cancel(static_cast<uint16_t>(id));
    } else {
        reply_bad_parameters();
    }
}

// "ADDRESSEE text": false when either part is missing.
bool store_from_text(const char* p) {
    p = skip_spaces(p);
    // No station on the channel: a line cut short by the link's end, which
    // the TNC's report completed. A message needs its sender's call.
    if (*p == '\0' || *caller_call() == '\0') return false;
    char addressee[256];
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ') ++n;
    std::memcpy(addressee, p, n);
    addressee[n] = '\0';
    const char* text = skip_spaces(p + n);
    if (*text == '\0') return false;
    read_time_now();
    read_date_now();
    talk_add(date_now.day, date_now.month, time_now.hour, time_now.minute, time_now.second, caller_call(), addressee,
             text);
    return true;
}

// The stamp is left out only within the minute of storing: on another day
// the same clock minute still gets its date.
void send_stamp(const TalkMessage& m) {
    read_time_now();
    read_date_now();
    const bool same_day = m.day == date_now.day && m.month == date_now.month;
    if (same_day && m.hour == time_now.hour && m.minute == time_now.minute) return;
    tnc_send_string(" (");
    if (!same_day) tnc_printf("%d.%d. ", m.day, m.month);
    tnc_printf("%d:%02d:%02d", m.hour, m.minute, m.second);
    tnc_send_string(")");
}

constexpr SubCommand cancel_word[] = {{"zrus", "z", [](char* rest) { cancel_by_text(rest); }}};

} // namespace

void talk_command(const char* a) {
    if (no_argument(a)) {
        talk_list();
        return;
    }
    SubCommandText text;
    if (run_sub_command(cancel_word, a + 1, text)) return;
    if (!store_from_text(text)) reply_bad_parameters();
}

void talk_add(uint8_t day, uint8_t month, uint8_t hour, uint8_t minute, uint8_t second, const char* sender,
              const char* addressee, const char* text) {
    if (memory_short()) {
        reply_no_memory();
        return;
    }
    auto* m = static_cast<TalkMessage*>(pf_alloc(sizeof(TalkMessage)));
    if (m == nullptr) {
        reply_no_memory();
        return;
    }
    *m = {0, day, month, hour, minute, second, upper_copy(sender), upper_copy(addressee), heap_strdup(text), nullptr};
    if (m->sender == nullptr || m->addressee == nullptr || m->text == nullptr) {
        free_message(m);
        reply_no_memory();
        return;
    }
    m->id = take_next_free_id();
    TalkMessage** end = &talk_messages;
    while (*end != nullptr) end = &(*end)->next;
    *end = m;

    tnc_send_string("Vzkaz ");
    tnc_send_string(m->addressee);
    tnc_printf(", ID=%u\r", unsigned{m->id});
    tnc_drain();
}

void talk_list() {
    tnc_send_string("Vzkazy:\r");
    tnc_drain();
    const bool sysop = caller_is_sysop();
    for (const TalkMessage* m = talk_messages; m != nullptr; m = m->next) {
        if (!sysop && std::strcmp(m->sender, caller_call()) != 0) continue;
        tnc_send_string(m->sender);
        tnc_send_string("->");
        tnc_send_string(m->addressee);
        tnc_send_string(", ");
        tnc_printf("ID=%u, %d.%d. %d:%02d:%02d \"", unsigned{m->id}, m->day, m->month, m->hour, m->minute, m->second);
        tnc_send_string(m->text);
        tnc_send_string("\"\r");
        tnc_drain();
    }
}

void talk_cancel(uint16_t id) {
    tnc_printf("ID=%u ", unsigned{id});
    const bool sysop = caller_is_sysop();
    const char* caller = caller_call();
    TalkMessage* prev = nullptr;
    for (TalkMessage* m = talk_messages; m != nullptr; prev = m, m = m->next) {
        if (m->id != id) continue;
        if (!sysop && std::strcmp(caller, m->sender) != 0 && std::strcmp(caller, m->addressee) != 0) continue;
        unlink_after(prev, m);
        tnc_send_string("zruseno, ");
        tnc_send_string(m->sender);
        tnc_send_string("->");
        tnc_send_string(m->addressee);
        tnc_send_string(" \"");
        tnc_send_string(m->text);
        tnc_send_string("\"\r");
        tnc_drain();
        free_message(m);
        return;
    }
    tnc_send_string("nenalezeno\r");
    tnc_drain();
}

// A delivered message is removed itself, not the first one that carries its
// ID: after the counter wraps, an older message with the same ID may belong
// to the caller and would be lost undelivered.
void talk_deliver() {
    const char* call = caller_call();
    TalkMessage* prev = nullptr;
    TalkMessage* m = talk_messages;
    while (m != nullptr) {
        TalkMessage* const next = m->next;
        if (std::strcmp(m->addressee, call) != 0) {
            prev = m;
            m = next;
            continue;
        }
        tnc_send_string(m->sender);
        send_stamp(*m);
        tnc_send_string(": ");
        tnc_send_string(m->text);
        tnc_send_cr();
        tnc_send_cr();
        tnc_drain();
        unlink_after(prev, m);
        free_message(m);
        m = next;
    }
}

void talk_channel_input(uint16_t channel) {
    if (channel_info[channel].call[0] != '\0') talk_deliver();
}

void talk_load(const DataRecord& r) {
    const auto byte = [&](int i) { return static_cast<uint8_t>(r.numbers[i]); };
    talk_add(byte(0), byte(1), byte(2), byte(3), byte(4), r.strings[0], r.strings[1], r.strings[2]);
}

void talk_save(const RecordKind& kind) {
    for (const TalkMessage* m = talk_messages; m != nullptr; m = m->next) {
        const int16_t numbers[] = {m->day, m->month, m->hour, m->minute, m->second};
        const char* const strings[] = {m->sender, m->addressee, m->text};
        data_write_record(kind, numbers, strings);
    }
}

void talk_reset() {
    while (talk_messages != nullptr) {
        TalkMessage* m = talk_messages;
        talk_messages = m->next;
        free_message(m);
    }
}
