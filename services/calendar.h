// The calendar command: today in words or numbers, the weekday of a date,
// days between dates, the running time, and the sysop's clock setting.
// Every year divisible by 4 is a leap year.
#pragma once

#include <cstdint>

struct CalendarDate {
    int16_t day, month, year; // year in full (1998)
};

void calendar_command(const char* a);
void weekday_of_date(const char* text);
// mode 1: from the date in text to today; mode 2: between the two dates in text.
void date_difference(const char* text, int mode);
// Brings d into year 1200 to 2400, month 1 to 12, day 1 to 31, and reports
// the last correction it made.
void clamp_date(CalendarDate& d);
// Days from a to b; a day beyond its month's end counts on into the next month.
int32_t days_between(const CalendarDate& a, const CalendarDate& b);
// Exchanges a and b when a has the later day number; true when it did.
bool order_dates(CalendarDate& a, CalendarDate& b);
