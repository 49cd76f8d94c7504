#include "mail/events.h"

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
#include "mail/mail_queue.h"
#include "platform/platform.h"
#include "tnc/tnc_io.h"

ScheduledEvent* scheduled_events;

namespace {

int time_of_day(int h, int m) { return h * 60 + m; }

void free_event(ScheduledEvent* e) {
    heap_free(e->command);
    heap_free(e);
}

// The recipient starts behind the time: digits, spaces and "!" to "/" are
// skipped, so it cannot begin with one of them.
char* behind_time(char* p) {
    while (static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) <= 0x39) ++p;
    return p;
}

} // namespace

void event_add(uint8_t h, uint8_t m, char* recipient, const char* command) {
    if (memory_short()) {
        reply_no_memory();
        return;
    }
    AddressEntry* address =
        address_find_or_add(recipient, address_unchanged, address_unchanged, address_unchanged, address_unchanged);
    char* copy = address != nullptr ? heap_strdup(command) : nullptr;
    auto* e = copy != nullptr ? static_cast<ScheduledEvent*>(pf_alloc(sizeof(ScheduledEvent))) : nullptr;
    if (e == nullptr) {
        heap_free(copy);
        reply_no_memory();
        return;
    }
    ScheduledEvent** link = &scheduled_events;
    while (*link != nullptr && time_of_day((*link)->hour, (*link)->minute) <= time_of_day(h, m)) link = &(*link)->next;
    *e = {take_next_free_id(), h, m, address, copy, *link};
    *link = e;
    address_hold(address);
    tnc_send_string("nastaveno ");
    tnc_send_string(address->call);
    tnc_send_string(", ");
    tnc_printf("ID=%u, %i:%02i \"", e->id, h, m);
    tnc_send_string(e->command);
    tnc_send_string("\"\r");
    tnc_drain();
}

void event_show() {
    tnc_send_string(scheduled_events == nullptr ? "Zadna nastavena udalost\r" : "Nastaveno:\r");
    tnc_drain();
    for (const ScheduledEvent* e = scheduled_events; e != nullptr; e = e->next) {
        tnc_printf("ID=%u, %i:%02i ", e->id, e->hour, e->minute);
        tnc_send_string(e->address->call);
        tnc_send_string(" \"");
        tnc_send_string(e->command);
        tnc_send_string("\"\r");
        tnc_drain();
    }
}

void event_cancel(uint16_t id) {
    tnc_printf("ID=%u ", id);
    ScheduledEvent** link = &scheduled_events;
    while (*link != nullptr && (*link)->id != id) link = &(*link)->next;
    if (*link == nullptr) {
        tnc_send_string("nenalezeno\r");
        tnc_drain();
        return;
    }
    ScheduledEvent* e = *link;
    *link = e->next;
    tnc_send_string("zruseno, ");
    tnc_send_string(e->address->call);
    tnc_printf(" %i:%02i \"", e->hour, e->minute);
    tnc_send_string(e->command);
    tnc_send_string("\"\r");
    tnc_drain();
    address_release(e->address);
    free_event(e);
}

namespace {

constexpr SubCommand cancel_word[] = {{"zrus", "z", [](char* rest) { with_id_argument(rest, event_cancel); }}};

} // namespace

void event_command(const char* a) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    mail_warn_unconfigured(true);
    if (no_argument(a)) {
        event_show();
        return;
    }
    SubCommandText p;
    if (run_sub_command(cancel_word, a + 1, p)) return;
    long time[2];
    constexpr NumberField fields[] = {hour_field, minute_field};
    const NumberScan scan = scan_numbers(p, "%i %i", fields, time);
    char* recipient = nullptr;
    char* command = nullptr;
    if (scan.read == 2 && scan.fit && mail_parse_target(behind_time(p), &recipient, &command))
        event_add(static_cast<uint8_t>(time[0]), static_cast<uint8_t>(time[1]), recipient, command);
    else
        reply_bad_parameters();
}

void events_due() {
    if (box_path_count == 0) return;
    for (const ScheduledEvent* e = scheduled_events; e != nullptr; e = e->next) {
        if (e->hour != last_hour || e->minute != last_minute) continue;
        char recipient[data_string_size];
        std::snprintf(recipient, sizeof recipient, "%s", e->address->call);
        run_with_output_muted([&] { mail_add(recipient, e->command); });
    }
}

void event_record_load(const DataRecord& record) {
    char call[data_string_size];
    std::memcpy(call, record.strings[0], sizeof call);
    event_add(static_cast<uint8_t>(record.numbers[0]), static_cast<uint8_t>(record.numbers[1]), call,
              record.strings[1]);
}

void event_record_save(const RecordKind& kind) {
    for (const ScheduledEvent* e = scheduled_events; e != nullptr; e = e->next) {
        const int16_t numbers[] = {e->hour, e->minute};
        const char* const strings[] = {e->address->call, e->command};
        data_write_record(kind, numbers, strings);
    }
}

void events_reset() {
    while (scheduled_events != nullptr) {
        ScheduledEvent* e = scheduled_events;
        scheduled_events = e->next;
        free_event(e);
    }
}
