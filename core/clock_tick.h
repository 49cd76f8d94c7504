// The clock tick: the minute rhythm and the timed duties; "ukonceni".
#pragma once

#include <cstdint>

struct TimeNow {
    uint8_t hour, minute, second, hundredths;
};
struct DateNow {
    uint8_t day, month;
    uint16_t year;
    uint8_t weekday; // 0 = Sunday
};

extern TimeNow time_now;
extern DateNow date_now;
extern int16_t last_hour, last_minute;
extern uint8_t new_minute;
extern uint32_t minutes_since_start;
extern uint16_t next_free_id;
extern int16_t greeting_hour, greeting_minute;
// minutes_to_end and box_retry_wait at this value do not count down.
constexpr int16_t countdown_off = 30000;

extern int16_t box_retry_wait;
extern uint16_t box_attempts_left;
extern uint16_t box_tries_per_path;

void read_time_now();
void read_date_now();
void clock_tick();
void shutdown_warnings();
void end_command(const char* a);

void clock_tick_reset();
