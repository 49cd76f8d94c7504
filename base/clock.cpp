#include "base/clock.h"

#include <cinttypes>
#include <cstdio>

#include "base/data_file.h"
#include "platform/platform.h"

// Start values: clock_reset.
TimeNow time_now;
DateNow date_now;
uint32_t minutes_since_start;
int16_t last_hour, last_minute;
uint16_t next_free_id;

uint16_t take_next_free_id() { return ++next_free_id; }

void clock_mark_minute() {
    last_hour = time_now.hour;
    last_minute = time_now.minute;
}

void clock_count_minute() {
    ++minutes_since_start;
    if (next_free_id > 990) next_free_id = 1;
    clock_mark_minute();
}

void read_time_now() { pf_get_time(&time_now); }

void read_date_now() { pf_get_date(&date_now); }

void clock_header_write() { data_write_formatted(" %u %" PRIu32, unsigned{next_free_id}, minutes_since_start); }

bool clock_header_read(const char* text, int* used) {
    *used = 0;
    return std::sscanf(text, " %hu %" SCNu32 "%n", &next_free_id, &minutes_since_start, used) == 2;
}

void clock_reset() {
    time_now = {};
    date_now = {};
    minutes_since_start = 0;
    last_hour = last_minute = 0;
    next_free_id = 0;
}
