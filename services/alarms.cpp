#include "services/alarms.h"

#include <cstdio>
#include <cstring>

#include "base/builtin_texts.h"
#include "base/clock.h"
#include "base/data_file.h"
#include "base/memory.h"
#include "base/text.h"
#include "commands/dispatcher.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

Alarm* alarms;

namespace {

// Calls, paths and texts are at most a received line or a data-file line.
using Field = char[data_string_size];

void upper_field(Field& field, const char* text) {
    std::snprintf(field, sizeof field, "%s", text);
    upper_case(field);
}

void free_alarm(Alarm* a) {
    heap_free(a->call);
    heap_free(a->path);
    heap_free(a->text);
    heap_free(a);
}

// The time behind its separator (" " or ", "), then the text in quotes.
void send_time_and_text(const char* separator, const Alarm& a) {
    tnc_send_string(separator);
    tnc_printf("%i:%02i \"", a.hour, a.minute);
    tnc_send_string(a.text);
    tnc_send_string("\"\r");
}

// A copy of value when it differs from stored, else nullptr; *failed when
// the copy cannot be made.
char* copy_if_changed(const char* stored, const char* value, bool* failed) {
    if (std::strcmp(stored, value) == 0) return nullptr;
    char* copy = heap_strdup(value);
    if (copy == nullptr) *failed = true;
    return copy;
}

// Both copies are made before anything changes, so that a refusal leaves
// the alarm as it was.
void update_alarm(Alarm& a, const char* path, uint8_t hour, uint8_t minute, const char* text) {
    bool failed = false;
    char* new_path = copy_if_changed(a.path, path, &failed);
    char* new_text = copy_if_changed(a.text, text, &failed);
    if (failed) {
        heap_free(new_path);
        heap_free(new_text);
        reply_no_memory();
        return;
    }
    const bool changed = a.hour != hour || a.minute != minute || new_path != nullptr || new_text != nullptr;
    if (new_path != nullptr) {
        heap_free(a.path);
        a.path = new_path;
    }
    if (new_text != nullptr) {
        heap_free(a.text);
        a.text = new_text;
    }
    a.hour = hour;
    a.minute = minute;
    if (!changed) {
        tnc_send_string("jiz takto nastaven\r");
        return;
    }
    tnc_send_string("opraveno");
    send_time_and_text(" ", a);
}

void insert_alarm(Alarm** place, const char* call, const char* path, uint8_t hour, uint8_t minute, const char* text) {
    auto* a = static_cast<Alarm*>(pf_alloc(sizeof(Alarm)));
    if (a == nullptr) {
        reply_no_memory();
        return;
    }
    *a = {hour, minute, heap_strdup(call), heap_strdup(path), heap_strdup(text), *place};
    if (a->call == nullptr || a->path == nullptr || a->text == nullptr) {
        free_alarm(a);
        reply_no_memory();
        return;
    }
    *place = a;
    tnc_send_string("nastaveno");
    send_time_and_text(" ", *a);
}

bool same_call_ignoring_case(const char* a, const char* b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (; *a != '\0' && upper(*a) == upper(*b); ++a, ++b) {
    }
    return upper(*a) == upper(*b);
}

// A line typed on a channel the scan passes over would otherwise be taken by
// the next selection as its first answer line, and every later selection
// would read one line off.
void select_and_drain(uint16_t ch) {
    tnc_select_channel(ch);
    tnc_drain();
}

void write_alarm_block(const Alarm& a) {
    tnc_send_string("//b\r");
    tnc_send_string(station_title);
    tnc_send_string(", BUDIK!\r");
    tnc_send_string(a.text);
    tnc_send_cr();
    tnc_send_cr();
    dispatcher_quiet_channel(current_channel);
    tnc_drain();
}

// On every user channel where the call is connected; false when on none.
bool deliver_to_connected(const Alarm& a) {
    bool written = false;
    for (uint16_t ch = first_user_channel; ch <= last_user_channel; ++ch) {
        select_and_drain(ch);
        if (!same_call_ignoring_case(a.call, channel_info[ch].call)) continue;
        write_alarm_block(a);
        written = true;
    }
    return written;
}

// Connects to the user through the stored path on the first free channel;
// the TNC holds the block until the link is up.
void call_out(const Alarm& a) {
    for (uint16_t ch = first_user_channel; ch <= last_user_channel; ++ch) {
        select_and_drain(ch);
        if (channel_info[ch].call[0] != '\0') continue;
        tnc_send_command("C ");
        tnc_send_string(a.call);
        tnc_send_string(" ");
        tnc_send_string(a.path);
        tnc_send_cr();
        write_alarm_block(a);
        return;
    }
}

// The sysop names the call one character behind the word, if anything
// follows it; a user cancels the own alarm.
void cancel_alarm(char* rest) {
    if (caller_is_sysop())
        alarm_cancel(*rest == '\0' ? rest : rest + 1);
    else
        alarm_cancel(channel_info[current_channel].call);
}

constexpr SubCommand cancel_word[] = {{"zrus", "z", cancel_alarm}};

} // namespace

void alarm_command(const char* a) {
    if (no_argument(a)) {
        alarm_show();
        return;
    }
    SubCommandText text;
    if (run_sub_command(cancel_word, a + 1, text)) return;
    long time[2];
    constexpr NumberField fields[] = {hour_field, minute_field};
    const NumberScan scan = scan_numbers(text, "%i %i", fields, time);
    if (scan.read != 2 || !scan.fit) {
        reply_bad_parameters();
        return;
    }
    const char* alarm_text = text;
    while (*alarm_text != '\0' && static_cast<unsigned char>(*alarm_text) <= '9') ++alarm_text;
    const ChannelInfo& caller = channel_info[current_channel];
    // No station on the channel (a line the link's end cut short): an alarm
    // needs the call it rings.
    if (caller.call[0] == '\0') {
        reply_bad_parameters();
        return;
    }
    alarm_set(caller.call, caller.path, static_cast<uint8_t>(time[0]), static_cast<uint8_t>(time[1]), alarm_text);
}

void alarm_set(const char* call, const char* path, uint8_t hour, uint8_t minute, const char* text) {
    if (memory_short()) {
        reply_no_memory();
        return;
    }
    Field call_up, path_up;
    upper_field(call_up, call);
    upper_field(path_up, path);
    tnc_send_string(call_up);
    tnc_send_string(" ");

    Alarm** place = &alarms;
    while (*place != nullptr && std::strcmp((*place)->call, call_up) < 0) place = &(*place)->next;
    if (*place != nullptr && std::strcmp((*place)->call, call_up) == 0) {
        update_alarm(**place, path_up, hour, minute, text);
    } else {
        insert_alarm(place, call_up, path_up, hour, minute, text);
    }
    tnc_drain();
}

void alarm_show() {
    tnc_send_string("Nastaveno:\r");
    tnc_drain();
    const bool sysop = caller_is_sysop();
    const char* caller = channel_info[current_channel].call;
    for (const Alarm* a = alarms; a != nullptr; a = a->next) {
        if (!sysop && std::strcmp(a->call, caller) != 0) continue;
        tnc_send_string(a->call);
        tnc_send_string(" pres ");
        tnc_send_string(a->path);
        send_time_and_text(", ", *a);
        tnc_drain();
    }
}

void alarm_cancel(const char* call) {
    Field call_up;
    upper_field(call_up, call);
    tnc_send_string(call_up);
    tnc_send_string(" ");
    for (Alarm** place = &alarms; *place != nullptr; place = &(*place)->next) {
        Alarm* a = *place;
        if (std::strcmp(a->call, call_up) != 0) continue;
        *place = a->next;
        tnc_send_string("zruseno");
        send_time_and_text(", ", *a);
        tnc_drain();
        free_alarm(a);
        return;
    }
    tnc_send_string("nema nic nastaveno\r");
    tnc_drain();
}

void alarm_tick() {
    for (const Alarm* a = alarms; a != nullptr; a = a->next) {
        if (a->hour != last_hour || a->minute != last_minute) continue;
        if (!deliver_to_connected(*a)) call_out(*a);
    }
    tnc_select_channel(broadcast_channel);
}

void alarm_load(const DataRecord& r) {
    alarm_set(r.strings[0], r.strings[1], static_cast<uint8_t>(r.numbers[0]), static_cast<uint8_t>(r.numbers[1]),
              r.strings[2]);
}

void alarm_save(const RecordKind& kind) {
    for (const Alarm* a = alarms; a != nullptr; a = a->next) {
        const int16_t numbers[] = {a->hour, a->minute};
        const char* const strings[] = {a->call, a->path, a->text};
        data_write_record(kind, numbers, strings);
    }
}

void alarm_reset() {
    while (alarms != nullptr) {
        Alarm* a = alarms;
        alarms = a->next;
        free_alarm(a);
    }
}
