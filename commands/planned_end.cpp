#include "commands/planned_end.h"

#include "base/clock.h"
#include "base/config.h"
#include "base/text.h"
#include "commands/replies.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

int16_t minutes_to_end;
uint16_t exit_code;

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

} // namespace

void end_command(const char* a) {
    if (!no_argument(a)) {
        if (!caller_is_sysop()) {
            reply_sysop_only();
            return;
        }
        // Both are 16 bits; a count that fits is then limited to 1..30000.
        constexpr NumberField fields[] = {int16_field, int16_field};
        long v[2] = {minutes_to_end, static_cast<int16_t>(exit_code)};
        if (!scan_numbers(a, "%i %i", fields, v).fit) {
            reply_bad_parameters();
            return;
        }
        if (v[0] < 1) v[0] = 1;
        if (v[0] > countdown_off) v[0] = countdown_off;
        minutes_to_end = static_cast<int16_t>(v[0]);
        exit_code = static_cast<uint16_t>(v[1]);
    }
    tnc_send_string("Ukonceni ");
    tnc_send_string(MyCall);
    if (minutes_to_end < countdown_off)
        tnc_printf(" za %i minut, navratovy kod %i\r", minutes_to_end, static_cast<int16_t>(exit_code));
    else
        tnc_send_string(" neni v planu\r");
    tnc_drain();
}

void shutdown_warnings() { for_each_station_channel(send_shutdown_warning); }

bool planned_end_reached() { return minutes_to_end <= 0; }

void planned_end_now() { minutes_to_end = 0; }

void planned_end_minute() {
    if (planned_end_reached()) return;
    if (minutes_to_end < countdown_off) --minutes_to_end;
    if (minutes_to_end <= 5) shutdown_warnings();
}

void planned_end_reset() {
    minutes_to_end = countdown_off;
    exit_code = 0;
}
