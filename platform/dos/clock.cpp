#include "platform/dos/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/dos/datetime.h"

namespace dos {

namespace {

constexpr int64_t us_per_second = 1000000;
constexpr int64_t us_per_hundredth = 10000;

struct Broken {
    struct tm local;
    int64_t sub_second_us; // 0 .. 999999
};

int64_t whole_seconds(int64_t us) { return us / us_per_second - (us % us_per_second < 0 ? 1 : 0); }

Broken break_down(int64_t us) {
    const int64_t seconds = whole_seconds(us);
    Broken b{};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &b.local);
    b.sub_second_us = us - seconds * us_per_second;
    return b;
}

// Back from local fields (interpreted with the host's zone rules) to
// microseconds; false when the host cannot represent the moment.
bool build_up(struct tm local, int64_t sub_second_us, int64_t* us) {
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    if (t == static_cast<time_t>(-1)) return false;
    *us = static_cast<int64_t>(t) * us_per_second + sub_second_us;
    return true;
}

} // namespace

void StationClock::start(int64_t host_us, int64_t station_us, double rate) {
    host_base_us_ = host_us;
    station_base_us_ = station_us;
    rate_ = rate;
}

int64_t StationClock::host_us_to_next_second(int64_t host_us) const {
    const int64_t into_second = ((station_us(host_us) % 1'000'000) + 1'000'000) % 1'000'000;
    const long double host_left = static_cast<long double>(1'000'000 - into_second) / rate_;
    return static_cast<int64_t>(host_left) + 1; // just past the edge, not just before it
}

int64_t StationClock::station_us(int64_t host_us) const {
    const long double elapsed = static_cast<long double>(host_us - host_base_us_) * rate_;
    return station_base_us_ + static_cast<int64_t>(std::floor(elapsed));
}

void StationClock::get_time(int64_t host_us, PfTime* t) const {
    const Broken b = break_down(station_us(host_us));
    t->hour = static_cast<uint8_t>(b.local.tm_hour);
    t->minute = static_cast<uint8_t>(b.local.tm_min);
    t->second = static_cast<uint8_t>(b.local.tm_sec > 59 ? 59 : b.local.tm_sec);
    t->hundredths = static_cast<uint8_t>(b.sub_second_us / us_per_hundredth);
}

void StationClock::get_date(int64_t host_us, PfDate* d) const {
    const Broken b = break_down(station_us(host_us));
    d->day = static_cast<uint8_t>(b.local.tm_mday);
    d->month = static_cast<uint8_t>(b.local.tm_mon + 1);
    d->year = static_cast<uint16_t>(b.local.tm_year + 1900);
    d->weekday = static_cast<uint8_t>(b.local.tm_wday);
}

bool StationClock::set_time(int64_t host_us, const PfTime& t) {
    if (!valid_clock_time(t.hour, t.minute, t.second, t.hundredths)) return false;
    Broken b = break_down(station_us(host_us));
    b.local.tm_hour = t.hour;
    b.local.tm_min = t.minute;
    b.local.tm_sec = t.second;
    int64_t moved = 0;
    if (!build_up(b.local, t.hundredths * us_per_hundredth, &moved)) return false;
    start(host_us, moved, rate_);
    return true;
}

bool StationClock::set_date(int64_t host_us, const PfDate& d) {
    if (!valid_clock_date(d.year, d.month, d.day)) return false;
    Broken b = break_down(station_us(host_us));
    b.local.tm_year = d.year - 1900;
    b.local.tm_mon = d.month - 1;
    b.local.tm_mday = d.day;
    int64_t moved = 0;
    if (!build_up(b.local, b.sub_second_us, &moved)) return false;
    start(host_us, moved, rate_);
    return true;
}

uint32_t StationClock::seconds_since_1970(int64_t host_us) const {
    return static_cast<uint32_t>(whole_seconds(station_us(host_us)));
}

bool local_moment_us(int year, int month, int day, int hour, int minute, int second, int64_t* us) {
    if (year < 1970 || year > 9999 || day < 1 || day > days_in_month(year, month) ||
        !valid_clock_time(hour, minute, second, 0))
        return false;
    return build_up(local_tm(year, month, day, hour, minute, second), 0, us);
}

bool parse_clock_start(const std::string& text, int64_t* station_us) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &end) !=
            6 ||
        static_cast<size_t>(end) != text.size())
        return false;
    return valid_clock_date(year, month, day) && local_moment_us(year, month, day, hour, minute, second, station_us);
}

} // namespace dos
