#include "core/clock_tick.h"

#include "base/clock.h"
#include "base/console.h"
#include "base/data_file.h"
#include "commands/dispatcher.h"
#include "core/service_tables.h"
#include "core/status_report.h"
#include "tnc/channels.h"

bool new_minute;

namespace {

void minute_duties() {
    new_minute = true;
    clock_count_minute();
    show_status_line();

    const uint16_t saved = current_channel;
    tnc_select_channel(broadcast_channel);
    run_minute_duties();
    tnc_select_channel(saved);

    if (last_minute == 0 && last_hour % 6 == 0) data_save();
}

} // namespace

void show_status_line() {
    console_printf("\xdb\xdb %2i:%02i \xdb", last_hour, last_minute);
    for (uint16_t ch = first_user_channel; ch <= box_channel; ++ch) {
        const ChannelInfo& info = channel_info[ch];
        if (info.call[0] == '\0') continue;
        console_printf(" %i %s", ch, info.call);
        if (info.ssid[0] != '\0') console_printf("-%s", info.ssid);
        if (info.path[0] != '\0') console_printf(" %s", info.path);
        if (info.privilege == Privilege::sysop) console_print(" (sys)");
        console_print(" \xdb");
    }
    console_print("\n");
}

void clock_tick() {
    read_time_now();
    if (time_now.minute == last_minute) {
        new_minute = false;
        dispatch_commands(run_channel_input_duties);
        run_pass_duties();
    } else {
        minute_duties();
    }
    status_report_pass();
}

void clock_tick_reset() { new_minute = false; }
