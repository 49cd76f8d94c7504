// The calendar command and its date arithmetic. Dates are counted by day
// numbers from year 0 with every fourth year a leap year, so that weekdays
// and differences follow the one rule the station uses everywhere.
#include "services/calendar.h"

#include <cinttypes>

#include "base/clock.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "platform/platform.h"
#include "services/name_days.h"
#include "tnc/tnc_io.h"

namespace {

// A Sunday by the station's rule: weekdays count on from it.
constexpr CalendarDate weekday_reference = {15, 12, 1100};

// Reads up to count dates "d.m.y d.m.y" from text. A field the text does not
// supply is 0, which clamp_date corrects and reports. false: a number does
// not fit its 16-bit field, and the command is refused.
bool read_dates(const char* text, CalendarDate* dates, int count) {
    constexpr NumberField fields[6] = {int16_field, int16_field, int16_field, int16_field, int16_field, int16_field};
    long v[6] = {};
    if (!scan_numbers(text, "%i.%i.%i %i.%i.%i", fields, v).fit) {
        reply_bad_parameters();
        return false;
    }
    const auto field = [&v](int i) { return static_cast<int16_t>(v[i]); };
    for (int i = 0; i < count; ++i) dates[i] = {field(3 * i), field(3 * i + 1), field(3 * i + 2)};
    return true;
}

// Days from the start of year 0 to d; d's month must be 1 to 12 and its
// year not below 0.
int32_t day_number(const CalendarDate& d) {
    const int32_t year = d.year;
    int32_t n = 365 * year + (year + 3) / 4; // leap years 0, 4, ... before year
    for (int m = 1; m < d.month; ++m) {
        n += (m == 2 && year % 4 != 0) ? 28 : days_in_month[m];
    }
    return n + d.day;
}

void send_date(const CalendarDate& d) { tnc_printf("%d.%s %d", d.day, month_names[d.month], d.year); }

void date_in_words() {
    read_date_now();
    read_time_now();
    tnc_printf("Dnes je %s %d.%s %d, ", day_names[date_now.weekday], date_now.day, month_names[date_now.month],
               date_now.year);
    tnc_printf("cas %d:%02d:%02d\r", time_now.hour, time_now.minute, time_now.second);
    tnc_drain();
}

void date_as_numbers(char*) {
    read_date_now();
    read_time_now();
    tnc_printf("$01$ %d.%d.%d ", date_now.day, date_now.month, date_now.year);
    tnc_printf("%d:%02d:%02d\r", time_now.hour, time_now.minute, time_now.second);
}

void running_time(char*) {
    tnc_printf("Program bezi %" PRIu32 " minut, nasledujici volne ID je %u\r", minutes_since_start,
               unsigned{next_free_id});
    tnc_drain();
}

// "d.m.y h:m:s"; the fields the text leaves out keep the clock's current
// values. A time outside 0:00:00 to 23:59:59, or a date number too large for
// its field, refuses the command; a date the clock refuses (30.2.) leaves
// it as it was, with the same answer as a date it takes.
void set_clock(const char* text) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    read_date_now();
    read_time_now();
    constexpr NumberField byte_field{0, 255};
    constexpr NumberField fields[6] = {byte_field, byte_field, uint16_field, hour_field, minute_field, minute_field};
    long v[6] = {date_now.day, date_now.month, date_now.year, time_now.hour, time_now.minute, time_now.second};
    const NumberScan scan = scan_numbers(text, "%i.%i.%i %i:%i:%i", fields, v);
    if (!scan.fit) {
        reply_bad_parameters();
        return;
    }
    const uint8_t hundredths = scan.read == 6 ? 0 : time_now.hundredths;
    const auto byte = [&v](int i) { return static_cast<uint8_t>(v[i]); };
    pf_set_time({byte(3), byte(4), byte(5), hundredths});
    pf_set_date({byte(0), byte(1), static_cast<uint16_t>(v[2]), 0});
    tnc_send_string("Umele nastaveno\r");
    tnc_drain();
    date_in_words();
}

constexpr SubCommand sub_commands[] = {
    {"den", "d", [](char* text) { weekday_of_date(text); }},
    {"rozdil", "roz", [](char* text) { date_difference(text, 2); }},
    {"stari", "st", [](char* text) { date_difference(text, 1); }},
    {"casovani", "caso", running_time},
    {"nastav", "nas", [](char* text) { set_clock(text); }},
    {"cisla", "ci", date_as_numbers},
};

} // namespace

void calendar_command(const char* a) {
    if (a[0] == ' ') ++a;
    SubCommandText text;
    if (!run_sub_command(sub_commands, a, text)) date_in_words();
}

void weekday_of_date(const char* text) {
    CalendarDate d;
    if (!read_dates(text, &d, 1)) return;
    clamp_date(d);
    const int32_t weekday = days_between(weekday_reference, d) % 7;
    send_date(d);
    tnc_printf(" je %s\r", day_names[weekday]);
    tnc_drain();
}

void date_difference(const char* text, int mode) {
    CalendarDate d[2];
    if (!read_dates(text, d, 2)) return;
    CalendarDate& a = d[0];
    CalendarDate& b = d[1];
    if (mode == 1) {
        read_date_now();
        b = {static_cast<int16_t>(date_now.day), static_cast<int16_t>(date_now.month),
             static_cast<int16_t>(date_now.year)};
    }
    clamp_date(a);
    clamp_date(b);
    order_dates(a, b);
    const uint32_t n = static_cast<uint32_t>(days_between(a, b));
    if (mode == 1) {
        tnc_send_string("Od ");
        send_date(a);
        tnc_printf(" uplynulo %" PRIu32 " dni\r", n);
    } else {
        send_date(b);
        tnc_send_string(" - ");
        send_date(a);
        tnc_printf(" = %" PRIu32 " dni\r", n);
    }
    tnc_drain();
}

void clamp_date(CalendarDate& d) {
    const char* report = nullptr;
    if (d.year < 1200) {
        d.year = 1200;
        report = "Prilis male datum\r";
    } else if (d.year > 2400) {
        d.year = 2400;
        report = "Prilis velke datum\r";
    }
    if (d.month < 1 || d.month > 12) {
        d.month = d.month < 1 ? 1 : 12;
        report = "Chybne datum\r";
    }
    if (d.day < 1 || d.day > 31) {
        d.day = d.day < 1 ? 1 : 31;
        report = "Chybne datum\r";
    }
    if (report != nullptr) tnc_send_string(report);
}

int32_t days_between(const CalendarDate& a, const CalendarDate& b) { return day_number(b) - day_number(a); }

// By day numbers, not by fields: 31 February counts as a day of March, so
// that the difference is never negative.
bool order_dates(CalendarDate& a, CalendarDate& b) {
    if (day_number(a) <= day_number(b)) return false;
    const CalendarDate later = a;
    a = b;
    b = later;
    return true;
}
