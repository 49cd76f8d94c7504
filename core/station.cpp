// Start-up, the main loop and shutdown.
#include "core/station.h"

#include <cstddef>

#include "commands/dispatcher.h"
#include "commands/info_sysop.h"
#include "core/clock_tick.h"
#include "core/config.h"
#include "core/console.h"
#include "core/data_file.h"
#include "core/random.h"
#include "mail/box.h"
#include "platform/platform.h"
#include "services/temperature.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

// The built-in texts are kept XORed with this key until start-up.
constexpr char text_key = 0x5A;

template <size_t N>
struct ScrambledText {
    char bytes[N];
};

template <size_t N>
constexpr ScrambledText<N> scramble(const char (&text)[N]) {
    ScrambledText<N> s{};
    for (size_t i = 0; i + 1 < N; ++i) {
        // A byte equal to the key would end the text early.
        if (text[i] == text_key) throw "text byte equals the key";
        s.bytes[i] = static_cast<char>(text[i] ^ text_key);
    }
    s.bytes[N - 1] = '\0';
    return s;
}

#define MERIDAN_TITLE "Meridan 1.0 servisni stanice, Dienststation, service station"
#define MERIDAN_AUTHOR "Meridan - napsali, geschrieben von, written by the meridan developers"

constexpr ScrambledText scrambled_title = scramble(MERIDAN_TITLE);
constexpr ScrambledText scrambled_author = scramble(MERIDAN_AUTHOR);
ScrambledText title_store = scrambled_title;
ScrambledText author_store = scrambled_author;

void end_by_alt_x() {
    minutes_to_end = 0;
    console_print("\xdb\xdb Program bude ukoncen\n");
}

void read_keyboard() {
    // Taken once: the end it starts leaves the main loop.
    if (pf_stop_requested() && minutes_to_end != 0) {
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

char* const station_title = title_store.bytes;
char* const author_text = author_store.bytes;
int16_t minutes_to_end = countdown_off;
uint16_t exit_code = 0;
uint16_t box_path_index = 0;
uint8_t box_state = 0;
uint16_t box_retry_delay = 12;

char* unscramble_text(char* text) {
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(*p ^ text_key);
    return text;
}

void show_status_line() {
    console_printf("\xdb\xdb %2i:%02i \xdb", last_hour, last_minute);
    for (int ch = 1; ch <= 10; ++ch) {
        const ChannelInfo& info = channel_info[ch];
        if (info.call[0] == '\0') continue;
        console_printf(" %i %s", ch, info.call);
        if (info.ssid[0] != '\0') console_printf("-%s", info.ssid);
        if (info.path[0] != '\0') console_printf(" %s", info.path);
        if (info.privilege > 1) console_print(" (sys)");
        console_print(" \xdb");
    }
    console_print("\n");
}

void sensor_port_setup() {
    const uint16_t base = static_cast<uint16_t>(CidloCOM);
    console_printf("\xdb\xdb Inicializace COM (port %Xh) pro teplotni cidlo\n", base);
    pf_port_write(base + 3, 0x80);
    pf_port_write(base, 0x06);
    pf_port_write(base + 1, 0x00);
    pf_port_write(base + 3, 0x03);
    pf_port_write(base + 1, 0x00);
    pf_port_write(base + 4, 0x00);
}

int station_startup() {
    unscramble_text(station_title);
    unscramble_text(author_text);
    pf_console_clear();
    console_printf("\n%s\n", station_title);
    random_seed(static_cast<uint16_t>(pf_seconds_since_1970() & 0xFFFF));
    if (read_config() != 0) return 120;
    if (tnc_init() != 0) {
        console_print("- ovladac TNC neni v pameti\n");
        return 200;
    }
    // File watching is set up here once the disk services exist.
    read_time_now();
    last_hour = time_now.hour;
    last_minute = time_now.minute;
    data_load();
    if (CidloCOM > 0) {
        sensor_port_setup();
        // The first sensor reading is taken here with the temperature service.
    }
    console_print("\xdb\xdb Hlavni program, konec Alt-X\n");
    clock_tick();
    identify_all_channels();
    return 0;
}

void main_loop_pass() {
    tnc_drain();
    clock_tick();
    // Once a minute, while mail waits, the box attempt runs here; it comes
    // with the box connection.
    read_keyboard();
    pf_idle();
}

int station_shutdown() {
    if (pf_key_waiting() && pf_read_key() == 0) pf_read_key();
    data_save();
    pf_delay_ms(500);
    // A last file-watching pass joins here with the disk services.
    if (exit_code == 200) pf_restart();
    return exit_code & 0xFF;
}

int station_main() {
    const int start = station_startup();
    if (start != 0) return start;
    while (minutes_to_end != 0) main_loop_pass();
    return station_shutdown();
}

void station_reset() {
    title_store = scrambled_title;
    author_store = scrambled_author;
    minutes_to_end = countdown_off;
    exit_code = 0;
    box_path_index = 0;
    box_state = 0;
    box_retry_delay = 12;
    random_seed(1);
    tnc_io_reset();
    channels_reset();
    config_reset();
    clock_tick_reset();
    dispatcher_reset();
    info_sysop_reset();
    temperature_reset();
    box_reset();
}
