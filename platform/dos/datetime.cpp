#include "platform/dos/datetime.h"

namespace dos {

namespace {
constexpr int first_stamp_year = 1980;
constexpr int last_stamp_year = first_stamp_year + 127;
} // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool valid_clock_date(int year, int month, int day) {
    return year >= 1980 && year <= 2099 && day >= 1 && day <= days_in_month(year, month);
}

bool valid_clock_time(int hour, int minute, int second, int hundredths) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && hundredths >= 0 &&
           hundredths < 100;
}

uint16_t pack_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - first_stamp_year) << 9 | month << 5 | day);
}

uint16_t pack_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

struct tm local_tm(int year, int month, int day, int hour, int minute, int second) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return local;
}

Stamp stamp_of(time_t moment) {
    struct tm local {};
    if (!localtime_r(&moment, &local)) return {pack_date(first_stamp_year, 1, 1), 0};
    const int year = local.tm_year + 1900;
    if (year < first_stamp_year) return {pack_date(first_stamp_year, 1, 1), 0};
    if (year > last_stamp_year) return {pack_date(last_stamp_year, 12, 31), pack_time(23, 59, 58)};
    // A leap second (tm_sec 60) is packed as 58, the last even second.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return {pack_date(year, local.tm_mon + 1, local.tm_mday), pack_time(local.tm_hour, local.tm_min, second)};
}

bool moment_of(Stamp stamp, time_t* moment) {
    const int year = first_stamp_year + (stamp.date >> 9);
    const int month = stamp.date >> 5 & 0x0F;
    const int day = stamp.date & 0x1F;
    const int hour = stamp.time >> 11;
    const int minute = stamp.time >> 5 & 0x3F;
    const int second = (stamp.time & 0x1F) * 2;
    if (day < 1 || day > days_in_month(year, month) || !valid_clock_time(hour, minute, second, 0)) return false;
    struct tm local = local_tm(year, month, day, hour, minute, second);
    *moment = mktime(&local);
    return true;
}

} // namespace dos
