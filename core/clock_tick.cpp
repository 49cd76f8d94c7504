// The clock tick: every main-loop pass serves the users, and the first pass
// of each minute runs the timed duties instead.
#include "core/clock_tick.h"

#include <cstdio>

#include "commands/dispatcher.h"
#include "core/config.h"
#include "core/data_file.h"
#include "core/station.h"
#include "platform/platform.h"
#include "services/name_days.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

TimeNow time_now;
DateNow date_now;
int16_t last_hour = 0, last_minute = 0;
uint8_t new_minute = 0;
uint32_t minutes_since_start = 0;
uint16_t next_free_id = 0;
int16_t greeting_hour = 6, greeting_minute = 30;
int16_t box_retry_wait = countdown_off;
uint16_t box_attempts_left = 0;
uint16_t box_tries_per_path = 2;

namespace {

void send_shutdown_warning() {
    tnc_send_string("POZOR - ");
    tnc_send_string(MyCall);
    if (minutes_to_end == 0)
        tnc_send_string(" je prave");
    else
        tnc_printf(" bude za %i minut", minutes_to_end);
    tnc_send_string(" ukoncen!\r\r");
    tnc_drain();
}

void broadcast_slot() {
    switch (minutes_since_start % 24) {
    case 0: send_identification(); break;
    case 9: name_day_today(); break;
    // Slot 18, the temperature broadcast, comes with the temperature service.
    default: break;
    }
}

void minute_duties() {
    new_minute = 1;
    ++minutes_since_start;
    if (next_free_id > 990) next_free_id = 1;
    last_hour = time_now.hour;
    last_minute = time_now.minute;
    show_status_line();

    const uint16_t saved = current_channel;
    tnc_select_channel(0);
    broadcast_slot();
    // The sensor sample, alarms, scheduled events and greetings join here
    // with their services.
    if (box_retry_wait == 0) {
        box_attempts_left = static_cast<uint16_t>(box_path_count * box_tries_per_path);
        box_retry_wait = countdown_off;
    }
    if (box_retry_wait < countdown_off) --box_retry_wait;
    if (minutes_to_end < countdown_off) --minutes_to_end;
    if (minutes_to_end <= 5) shutdown_warnings();
    tnc_select_channel(saved);

    if (last_minute == 0 && last_hour % 6 == 0) data_save();
}

} // namespace

void read_time_now() {
    PfTime t;
    pf_get_time(&t);
    time_now = {t.hour, t.minute, t.second, t.hundredths};
}

void read_date_now() {
    PfDate d;
    pf_get_date(&d);
    date_now = {d.day, d.month, d.year, d.weekday};
}

void clock_tick() {
    read_time_now();
    if (time_now.minute == last_minute) {
        new_minute = 0;
        dispatch_commands();
        // The file-watching step joins here with the disk services.
        return;
    }
    minute_duties();
}

void shutdown_warnings() { for_each_station_channel(send_shutdown_warning); }

void end_command(const char* a) {
    if (!no_argument(a)) {
        if (!caller_is_sysop()) {
            reply_sysop_only();
            return;
        }
        // Read wide and then limited, so that a large count means "no end"
        // instead of wrapping round to an early one.
        long minutes = minutes_to_end;
        long code = exit_code;
        std::sscanf(a, "%li %li", &minutes, &code);
        if (minutes < 1) minutes = 1;
        if (minutes > countdown_off) minutes = countdown_off;
        minutes_to_end = static_cast<int16_t>(minutes);
        exit_code = static_cast<uint16_t>(code);
    }
    tnc_send_string("Ukonceni ");
    tnc_send_string(MyCall);
    if (minutes_to_end < countdown_off)
        tnc_printf(" za %i minut, navratovy kod %i\r", minutes_to_end, static_cast<int16_t>(exit_code));
    else
        tnc_send_string(" neni v planu\r");
    tnc_drain();
}

void clock_tick_reset() {
    time_now = {};
    date_now = {};
    last_hour = last_minute = 0;
    new_minute = 0;
    minutes_since_start = 0;
    next_free_id = 0;
    greeting_hour = 6;
    greeting_minute = 30;
    box_retry_wait = countdown_off;
    box_attempts_left = 0;
    box_tries_per_path = 2;
}
