// Czech name days and the calendar tables.
#pragma once

#include <cstdint>

extern const char* const day_names[7];      // 0 = Sunday
extern const char* const month_names[13];   // genitive; entry 0 empty
extern const uint8_t days_in_month[13];     // February 29
extern const char* const name_days[12][31]; // [month - 1][day - 1]

void name_day_command(const char* a);
void name_day_today();
void name_day_by_date(const char* text);
void name_day_by_name(const char* text);
