// Calendar rules of the DOS clock and the packed date and time of DOS
// directory entries. Both back ends share them.
#pragma once

#include <cstdint>
#include <ctime>

namespace dos {

bool is_leap_year(int year); // Gregorian rule, as the DOS clock uses it
int days_in_month(int year, int month);

// What the DOS set-date and set-time services accept.
bool valid_clock_date(int year, int month, int day); // years 1980 to 2099
bool valid_clock_time(int hour, int minute, int second, int hundredths);

// date = (year - 1980) << 9 | month << 5 | day;
// time = hour << 11 | minute << 5 | second / 2
uint16_t pack_date(int year, int month, int day);
uint16_t pack_time(int hour, int minute, int second);

// A broken-down local time with the daylight-saving flag left to mktime.
struct tm local_tm(int year, int month, int day, int hour, int minute, int second);

struct Stamp {
    uint16_t date, time;
};
// A host moment in local time; moments outside what the packed form can hold
// (before 1980, after 2107) give its first or last value.
Stamp stamp_of(time_t moment);
// The local moment of a packed stamp; false when a field is out of range.
bool moment_of(Stamp stamp, time_t* moment);

} // namespace dos
