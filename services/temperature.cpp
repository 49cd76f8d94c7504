#include "services/temperature.h"

#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/config.h"
#include "base/console.h"
#include "base/data_file.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "platform/platform.h"
#include "tnc/tnc_io.h"

TempReading temp_last;
TempReading temp_max;
TempReading temp_min;

namespace {

// The sensor's counts at 40.1 degrees and at every full 5 degrees from
// 40.0 down to -35.0; the table entries between them lie on straight lines.
struct Calibration {
    int entry;
    uint16_t count;
};
constexpr Calibration calibration[] = {
    {0, 14717},   {1, 14706},   {51, 14179},  {101, 13664}, {151, 13163}, {201, 12650},
    {251, 12194}, {301, 11764}, {351, 11310}, {401, 10818}, {451, 10392}, {501, 9946},
    {551, 9545},  {601, 9132},  {651, 8718},  {701, 8337},  {751, 7948},
};

constexpr std::array<uint16_t, sensor_table_size> build_sensor_table() {
    std::array<uint16_t, sensor_table_size> table{};
    for (size_t i = 0; i + 1 < std::size(calibration); ++i) {
        const Calibration from = calibration[i], to = calibration[i + 1];
        const int span = to.entry - from.entry;
        const int fall = from.count - to.count;
        for (int j = 0; j <= span; ++j) {
            // Rounded to the nearest count, halves up.
            table[static_cast<size_t>(from.entry) + static_cast<size_t>(j)] =
                static_cast<uint16_t>(from.count - (2 * fall * j + span) / (2 * span));
        }
    }
    return table;
}

constexpr uint16_t lowest_usable_count = 300;
constexpr int16_t warmest_tenths = 401;
constexpr int16_t below_range_tenths = -351;
constexpr int16_t empty_max_tenths = -352, empty_min_tenths = 402;
constexpr uint16_t largest_jump = 1000;

constexpr uint8_t request_byte = 's';
constexpr uint16_t reg_data = 0, reg_line_status = 5;
constexpr uint8_t lsr_data_ready = 0x01, lsr_transmitter_ready = 0x20;
constexpr int answer_seconds = 3;
constexpr int uart_fifo_size = 16;

uint8_t sample_start_second;

// Polls the line status until bit is set, reading the clock after each
// poll; false once the reading has taken its time. Seconds gone by are
// counted rather than one second waited for, so a clock that steps
// (a fast demo clock, a set time) cannot hold the station.
bool wait_line_status(uint8_t bit) {
    const auto base = static_cast<uint16_t>(CidloCOM);
    for (;;) {
        const bool ready = (pf_port_read(static_cast<uint16_t>(base + reg_line_status)) & bit) != 0;
        read_time_now();
        if (ready) return true;
        if ((time_now.second + 60 - sample_start_second) % 60 >= answer_seconds) return false;
    }
}

// What is left of an answer given up on (its count after a wrong first
// byte, a late answer) would be taken for the start of the next one, and
// so spoil every reading after it. A UART holds at most a FIFO's worth.
void discard_stale_input() {
    const auto base = static_cast<uint16_t>(CidloCOM);
    for (int i = 0; i < uart_fifo_size; ++i) {
        if (!(pf_port_read(static_cast<uint16_t>(base + reg_line_status)) & lsr_data_ready)) return;
        pf_port_read(static_cast<uint16_t>(base + reg_data));
    }
}

bool receive_sensor_byte(uint8_t* byte) {
    if (!wait_line_status(lsr_data_ready)) return false;
    *byte = pf_port_read(static_cast<uint16_t>(CidloCOM + reg_data));
    return true;
}

void accept_reading(uint16_t count) {
    temp_last = {time_now.hour, time_now.minute, temp_from_count(count), count};
    if (temp_last.hour == 0 && temp_last.minute == 0) {
        temp_max.tenths = empty_max_tenths;
        temp_min.tenths = empty_min_tenths;
    }
    if (temp_last.tenths > temp_max.tenths) temp_max = temp_last;
    if (temp_last.tenths < temp_min.tenths) temp_min = temp_last;
}

// One part of the readings line: label, temperature and time, then the
// count on a line of its own with "?", else the separator to the next part.
void show_reading(const char* label, const TempReading& r, bool with_count, const char* separator) {
    char shown[16];
    temp_shown(r.tenths, shown);
    tnc_printf("%s%s'C v %i:%02i", label, shown, r.hour, r.minute);
    if (with_count) tnc_printf(" (%u)", unsigned{r.count});
    tnc_send_string(with_count ? "\r" : separator);
    tnc_drain();
}

void show_readings(bool with_counts) {
    show_reading("Teplota venku ", temp_last, with_counts, ", ");
    show_reading("max ", temp_max, with_counts, ", ");
    show_reading("min ", temp_min, with_counts, "\r");
}

// The numbers of "!" and "&" stand one character behind the sign (rest is
// the text right behind it); a sign that ends the line has none.
const char* numbers_of(const char* rest) { return rest[0] == '\0' ? rest : rest + 1; }

void simulate_count(const char* rest) {
    long v = 0;
    const NumberScan scan = scan_numbers(numbers_of(rest), "%u", &uint16_field, &v);
    if (scan.read != 1 || !scan.fit) {
        reply_bad_parameters();
        return;
    }
    const auto count = static_cast<uint16_t>(v);
    char shown[16];
    temp_shown(temp_from_count(count), shown);
    tnc_printf("Simulovana teplota %s'C (%u)\r", shown, unsigned{count});
    tnc_drain();
}

// The counts and times of the maximum and the minimum, in the order of
// header line 1; the temperatures follow from the counts.
void set_extremes_from(const long (&v)[6]) {
    const auto count = [&v](int i) { return static_cast<uint16_t>(v[i]); };
    const auto byte = [&v](int i) { return static_cast<uint8_t>(v[i]); };
    temp_max = {byte(1), byte(2), temp_from_count(count(0)), count(0)};
    temp_min = {byte(4), byte(5), temp_from_count(count(3)), count(3)};
}

// Header line 1 as the file holds it: a value that does not read keeps its
// value and the times take their low 8 bits.
int read_extremes(const char* text, int* used) {
    uint16_t v[6] = {temp_max.count, temp_max.hour, temp_max.minute, temp_min.count, temp_min.hour, temp_min.minute};
    *used = 0;
    const int n = std::sscanf(text, "%hu %hu:%hu %hu %hu:%hu%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], used);
    if (n >= 1) set_extremes_from({v[0], v[1], v[2], v[3], v[4], v[5]});
    return n;
}

// The sysop's "&": a value not given keeps its value; a count or a time
// that does not fit refuses the whole line. false: nothing was set and the
// command ends here.
bool set_extremes(const char* rest) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return false;
    }
    constexpr NumberField fields[] = {uint16_field, hour_field, minute_field, uint16_field, hour_field, minute_field};
    long v[6] = {temp_max.count, temp_max.hour, temp_max.minute, temp_min.count, temp_min.hour, temp_min.minute};
    const NumberScan scan = scan_numbers(numbers_of(rest), "%u %u:%u %u %u:%u", fields, v);
    if (scan.read < 1 || !scan.fit) {
        reply_bad_parameters();
        return false;
    }
    set_extremes_from(v);
    tnc_send_string("Hranice teploty umele nastaveny\r");
    tnc_drain();
    return true;
}

// "!" simulates a count, "&" sets the extremes and shows them, "?" shows the
// readings with their counts; anything else shows the readings.
constexpr SubCommand sub_words[] = {
    {"!", nullptr, [](char* rest) { simulate_count(rest); }},
    {"&", nullptr,
     [](char* rest) {
         if (set_extremes(rest)) show_readings(false);
     }},
    {"?", nullptr, [](char*) { show_readings(true); }},
};

} // namespace

constinit const std::array<uint16_t, sensor_table_size> sensor_table = build_sensor_table();

int16_t temp_from_count(uint16_t count) {
    if (count < lowest_usable_count) return temp_unusable;
    for (int k = 0; k < sensor_table_size; ++k) {
        if (sensor_table[static_cast<size_t>(k)] < count) return static_cast<int16_t>(warmest_tenths - k);
    }
    return below_range_tenths;
}

void temp_shown(int16_t t, char (&text)[16]) {
    const int whole = t / 10;
    const char* sign = (t < 0 && whole == 0) ? "-" : "";
    std::snprintf(text, sizeof text, "%s%i.%i", sign, whole, std::abs(t % 10));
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

// The sensor answers the request with 0 and the count, high byte first.
void sensor_sample() {
    read_date_now();
    read_time_now();
    sample_start_second = time_now.second;
    discard_stale_input();
    if (!wait_line_status(lsr_transmitter_ready)) return;
    pf_port_write(static_cast<uint16_t>(CidloCOM + reg_data), request_byte);
    uint8_t first = 0, high = 0, low = 0;
    if (!receive_sensor_byte(&first) || first != 0) return;
    if (!receive_sensor_byte(&high) || !receive_sensor_byte(&low)) return;
    const auto count = static_cast<uint16_t>(high << 8 | low);
    // A jump this large is a disturbance on the line, not the weather.
    if (temp_last.count != temp_no_reading && std::abs(count - temp_last.count) > largest_jump) return;
    accept_reading(count);
}

void temp_command(const char* a) {
    if (CidloCOM == 0) {
        tnc_send_string("Teplotni cidlo nepripojeno, temperature sensor not connected\r");
        tnc_drain();
        return;
    }
    SubCommandText text;
    if (!run_sub_command(sub_words, a[0] == ' ' ? a + 1 : a, text)) show_readings(false);
}

void temp_sample_minute() {
    if (CidloCOM > 0) sensor_sample();
}

void temp_broadcast() {
    if (CidloCOM > 0) temp_command("");
}

void temperature_header_write() {
    data_write_formatted("%u %u:%u %u %u:%u", unsigned{temp_max.count}, unsigned{temp_max.hour},
                         unsigned{temp_max.minute}, unsigned{temp_min.count}, unsigned{temp_min.hour},
                         unsigned{temp_min.minute});
}

bool temperature_header_read(const char* text, int* used) { return read_extremes(text, used) == 6; }

// The empty extremes lie one step outside the convertible range, so that the
// first reading replaces both.
void temperature_reset() {
    temp_last = {0, 0, 0, temp_no_reading};
    temp_max = {0, 0, empty_max_tenths, 0};
    temp_min = {0, 0, empty_min_tenths, 0};
    sample_start_second = 0;
}
