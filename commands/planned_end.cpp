#include "commands/planned_end.h"

#include <cstdio>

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

void shutdown_warnings() { for_each_station_channel(send_shutdown_warning); }

bool planned_end_reached() { return minutes_to_end <= 0; }

void planned_end_minute() {
    if (planned_end_reached()) return;
    if (minutes_to_end < countdown_off) --minutes_to_end;
    if (minutes_to_end <= 5) shutdown_warnings();
}

void planned_end_reset() {
    minutes_to_end = countdown_off;
    exit_code = 0;
}
