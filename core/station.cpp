#include "core/station.h"

#include "base/builtin_texts.h"
#include "base/clock.h"
#include "base/config.h"
#include "base/console.h"
#include "base/data_file.h"
#include "base/random.h"
#include "commands/planned_end.h"
#include "core/clock_tick.h"
#include "core/service_tables.h"
#include "core/status_report.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "platform/platform.h"
#include "services/disk.h"
#include "services/temperature.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

void end_by_alt_x() {
    planned_end_now();
    console_print("\xdb\xdb Program bude ukoncen\n");
}

void read_keyboard() {
    // Taken once: the end it starts leaves the main loop.
    if (pf_stop_requested() && !planned_end_reached()) {
        end_by_alt_x();
        return;
    }
    if (!pf_key_waiting()) return;
    if (pf_read_key() != 0) {
        show_status_line();
    } else if (pf_read_key() == PF_SCAN_ALT_X) {
        end_by_alt_x();
    }
}

} // namespace

int station_startup() {
    unscramble_text(station_title);
    unscramble_text(author_text);
    pf_console_clear();
    console_printf("\n%s\n", station_title);
    random_seed(static_cast<uint16_t>(pf_seconds_since_1970() & 0xFFFF));
    if (read_config() != 0) return exit_config_error;
    if (tnc_init() != 0) {
        console_print("- ovladac TNC neni v pameti\n");
        return exit_tnc_missing;
    }
    if (HlidaniSouboru > 0) watch_init();
    read_time_now();
    clock_mark_minute();
    // The loaders re-run their lists' add routines: no confirmation goes out.
    run_with_output_muted(data_load);
    if (CidloCOM > 0) {
        sensor_port_setup();
        sensor_sample();
    }
    console_print("\xdb\xdb Hlavni program, konec Alt-X\n");
    clock_tick();
    identify_all_channels();
    return 0;
}

void main_loop_pass() {
    tnc_drain();
    clock_tick();
    // One box attempt a minute while attempts are pending, none when the
    // end is a minute away; its waits keep serving through the clock tick.
    if (new_minute && box_attempts_left != 0 && box_path_count > 0 && minutes_to_end > 1) box_attempt(clock_tick);
    read_keyboard();
    pf_idle();
}

int station_shutdown() {
    if (pf_key_waiting() && pf_read_key() == 0) pf_read_key();
    data_save();
    pf_delay_ms(500);
    if (HlidaniSouboru > 0) {
        watch_step();
        pf_delay_ms(500);
    }
    if (exit_code == exit_restart) pf_restart();
    return exit_code & 0xFF;
}

int station_main() {
    station_reset();
    const int start = station_startup();
    if (start != 0) return start;
    while (!planned_end_reached()) main_loop_pass();
    return station_shutdown();
}

void station_reset() {
    clock_tick_reset();
    status_report_reset();
    reset_units();
}
