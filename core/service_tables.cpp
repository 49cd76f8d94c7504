// One row per thing a service adds: a command word, a record of the data
// file, a header value, a minute duty, a broadcast slot, a reset.
#include "core/service_tables.h"

#include "base/builtin_texts.h"
#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "base/random.h"
#include "commands/dispatcher.h"
#include "commands/help.h"
#include "commands/info_sysop.h"
#include "commands/planned_end.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "mail/events.h"
#include "mail/greetings.h"
#include "mail/mail_queue.h"
#include "services/alarms.h"
#include "services/calc_evaluator.h"
#include "services/calculator.h"
#include "services/calendar.h"
#include "services/disk.h"
#include "services/games.h"
#include "services/name_days.h"
#include "services/talk.h"
#include "services/temperature.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

// In the order the dispatcher tries them.
constexpr Command command_rows[] = {
    {"adresy", "adr", address_command, true},
    {"autor", "au", author_command, true},
    {"box", "b", box_command, true},
    {"budik", "bud", alarm_command, true},
    {"calculator", "cal", calculator_command, true},
    {"echo", "e", echo_command, true},
    {"help", "h", help_command, true},
    {"kalendar", "kal", calendar_command, true},
    {"logik", "lo", logik_command, false},
    {"memory", "mem", memory_command, true},
    {"okopirovani_souboru", "okop", copy_file_command, true},
    {"posli_mail", "pos", mail_command, false},
    {"quit", "q", quit_command, false},
    {"svatek", "sv", name_day_command, true},
    {sysop_word, sysop_short_form, sysop_command, false},
    {"talk", "t", talk_command, false},
    {"teplota", "tep", temp_command, true},
    {"trefa", "tre", trefa_command, false},
    {"udalosti", "ud", event_command, true},
    {"ulozeni_dat", "ul", save_data_command, true},
    {"ukonceni", "uk", end_command, true},
    {"users", "u", users_command, true},
    {"vylistuj_adresar", "vyl", list_directory_command, true},
    {"zaloz_adresar", "zal", make_directory_command, true},
};

// In the order the file is written.
constexpr RecordKind record_rows[] = {
    {91, "%i.%i. %i.%i.", "%hi.%hi. %hi.%hi.", 4, 1, address_record_load, address_record_save}, // address book
    {139, "%i %i", "%hi %hi", 2, 2, event_record_load, event_record_save},                      // scheduled events
    {83, "%i %i", "%hi %hi", 2, 3, alarm_load, alarm_save},                                     // alarms
    {214, nullptr, nullptr, 0, 2, mail_record_load, mail_record_save},                          // mail queue
    {58, "%i %i %i %i %i", "%hi %hi %hi %hi %hi", 5, 3, talk_load, talk_save},                  // talk messages
};

constexpr HeaderPart header_rows[] = {
    {1, temperature_header_write, temperature_header_read},
    {2, box_header_write, box_header_read},
    {3, greeting_header_write, greeting_header_read},
    {3, clock_header_write, clock_header_read},
};

struct BroadcastSlot {
    uint32_t slot; // minutes_since_start modulo 24
    void (*send)();
};

constexpr BroadcastSlot broadcast_rows[] = {
    {0, send_identification},
    {9, name_day_today},
    {18, temp_broadcast},
};

void broadcast_slot() {
    for (const BroadcastSlot& row : broadcast_rows) {
        if (row.slot == minutes_since_start % 24) row.send();
    }
}

// Run with channel 0 selected, in this order.
constexpr void (*minute_rows[])() = {
    temp_sample_minute, broadcast_slot, alarm_tick, events_due, greetings_minute, box_retry_minute, planned_end_minute,
};

constexpr void (*channel_input_rows[])(uint16_t) = {
    talk_channel_input,
};

// After the dispatcher, in every pass within the same minute.
constexpr void (*pass_rows[])() = {
    watch_pass,
};

constexpr void (*reset_rows[])() = {
    builtin_texts_reset, random_reset,     tnc_io_reset,      channels_reset,    config_reset,       clock_reset,
    dispatcher_reset,    info_sysop_reset, planned_end_reset, temperature_reset, box_reset,          box_delivery_reset,
    greetings_reset,     games_reset,      alarm_reset,       talk_reset,        address_book_reset, mail_queue_reset,
    events_reset,        calc_reset,       disk_reset,
};

} // namespace

void run_minute_duties() {
    for (auto duty : minute_rows) duty();
}

void run_channel_input_duties(uint16_t channel) {
    for (auto duty : channel_input_rows) duty(channel);
}

void run_pass_duties() {
    for (auto duty : pass_rows) duty();
}

void reset_units() {
    dispatcher_set_commands(command_rows);
    data_file_set_tables(record_rows, header_rows);
    for (auto reset : reset_rows) reset();
}
