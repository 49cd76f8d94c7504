#include "core/status_report.h"

#include <cstring>

#include "base/builtin_texts.h"
#include "base/clock.h"
#include "base/config.h"
#include "base/memory.h"
#include "commands/dispatcher.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "mail/events.h"
#include "mail/mail_queue.h"
#include "platform/platform.h"
#include "platform/status/status_snapshot.h"
#include "services/alarms.h"
#include "services/talk.h"
#include "services/temperature.h"
#include "tnc/channels.h"

namespace {

// The small figures that tell whether the page would change. Every record
// the page lists or counts takes heap or an ID, so the free memory and the
// next ID stand for the lists; the clock's second brings anything else to
// the page within a second.
struct Figures {
    uint8_t second;
    uint32_t free;
    uint16_t next_id;
    uint32_t commands;
    uint16_t temp_count, max_count, min_count;
    uint8_t temp_minute;
    uint16_t attempts;
    int16_t retry_wait;
    BoxState box;
    bool operator==(const Figures&) const = default;
};

// Start values: status_report_reset.
bool publishing;
bool published_once;
uint32_t published_at; // hundredths of the day
Figures published_figures;
ChannelInfo published_channels[channel_count];
StatusSnapshot snapshot; // filled whole before each publication

constexpr uint32_t least_hundredths_apart = 25;

Figures figures_now() {
    return {time_now.second, free_memory(),    next_free_id,      commands_answered, temp_last.count, temp_max.count,
            temp_min.count,  temp_last.minute, box_attempts_left, box_retry_wait,    box_state};
}

template <size_t N>
void copy_text(char (&to)[N], const char* from) {
    const size_t n = from != nullptr ? strnlen(from, N - 1) : 0;
    if (n > 0) std::memcpy(to, from, n);
    to[n] = '\0';
}

void fill_channels(StatusSnapshot* s) {
    for (int ch = 0; ch < channel_count && ch < status_channel_count; ++ch) {
        copy_text(s->channels[ch].call, channel_info[ch].call);
        copy_text(s->channels[ch].ssid, channel_info[ch].ssid);
        copy_text(s->channels[ch].path, channel_info[ch].path);
        s->channels[ch].privilege = static_cast<uint8_t>(channel_info[ch].privilege);
    }
}

// A list's records counted whole and the first status_listed_max listed,
// each with its ID, recipient and command.
template <typename Record, typename Entry>
void list_records(const Record* list, uint32_t* count, uint16_t* listed, Entry (&entries)[status_listed_max],
                  void (*more)(const Record&, Entry*)) {
    *count = 0;
    *listed = 0;
    for (const Record* r = list; r != nullptr; r = r->next) {
        ++*count;
        if (*listed == status_listed_max) continue;
        Entry& out = entries[(*listed)++];
        out.id = r->id;
        copy_text(out.recipient, r->address != nullptr ? r->address->call : "");
        copy_text(out.command, r->command);
        if (more != nullptr) more(*r, &out);
    }
}

void fill_mail(StatusSnapshot* s) {
    list_records<QueuedMail, StatusMail>(mail_queue, &s->mails_queued, &s->mails_listed, s->mails, nullptr);
    s->mail_in_delivery = mail_in_delivery != nullptr ? mail_in_delivery->id : 0;
    s->box_attempts_left = box_attempts_left;
    s->box_retry_wait = box_retry_wait < countdown_off ? box_retry_wait : int16_t{-1};
    s->box_state = static_cast<StatusBoxState>(box_state);
}

void fill_events(StatusSnapshot* s) {
    list_records<ScheduledEvent, StatusEvent>(scheduled_events, &s->events_scheduled, &s->events_listed, s->events,
                                              [](const ScheduledEvent& e, StatusEvent* out) {
                                                  out->hour = e.hour;
                                                  out->minute = e.minute;
                                              });
}

// Only how many: the texts are the users' own.
template <typename Record>
uint32_t count_of(const Record* list) {
    uint32_t n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

StatusReading reading_of(const TempReading& r, bool present) {
    return {present, r.tenths != temp_unusable, r.hour, r.minute, r.tenths};
}

void fill_temperature(StatusSnapshot* s) {
    s->sensor = CidloCOM > 0;
    const bool any = temp_last.count != temp_no_reading;
    // The day's extremes start one step outside the range, the wrong way round.
    const bool extremes = temp_max.tenths >= temp_min.tenths;
    s->temperature = reading_of(temp_last, any);
    s->temperature_max = reading_of(temp_max, extremes);
    s->temperature_min = reading_of(temp_min, extremes);
}

void fill_snapshot(StatusSnapshot* s) {
    copy_text(s->call, MyCall);
    copy_text(s->title, station_title);
    PfDate d{};
    PfTime t{};
    pf_get_date(&d);
    pf_get_time(&t);
    s->clock = {d.year, d.month, d.day, t.hour, t.minute, t.second};
    s->minutes_since_start = minutes_since_start;
    s->free_memory = free_memory();
    s->commands_answered = commands_answered;
    fill_channels(s);
    fill_mail(s);
    fill_events(s);
    s->address_book_entries = count_of(address_book);
    s->talk_messages_waiting = count_of(talk_messages);
    s->alarms_set = count_of(alarms);
    fill_temperature(s);
}

bool too_soon(uint32_t now) {
    return published_once && now >= published_at && now - published_at < least_hundredths_apart;
}

} // namespace

void status_report_pass() {
    if (!publishing) return;
    const Figures now = figures_now();
    const bool changed = !published_once || !(now == published_figures) ||
                         std::memcmp(published_channels, channel_info, sizeof published_channels) != 0;
    const uint32_t at = ((time_now.hour * 60u + time_now.minute) * 60u + time_now.second) * 100u + time_now.hundredths;
    if (!changed || too_soon(at)) return;
    fill_snapshot(&snapshot);
    publishing = pf_status_publish(snapshot);
    published_once = true;
    published_at = at;
    published_figures = now;
    std::memcpy(published_channels, channel_info, sizeof published_channels);
}

void status_report_reset() {
    publishing = true;
    published_once = false;
    published_at = 0;
    published_figures = {};
    std::memset(published_channels, 0, sizeof published_channels);
}
