// The station's clock values: the DOS time and date as last read, and the
// counters that go by the minute tick.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The records the DOS get-time and get-date services fill.
using TimeNow = PfTime;
using DateNow = PfDate;

extern TimeNow time_now;
extern DateNow date_now;
extern uint32_t minutes_since_start;
// Hour and minute of the last minute tick: the minute the timed duties run for.
extern int16_t last_hour, last_minute;
// Numbers talk messages, mails and events alike; an add increments it first.
extern uint16_t next_free_id;

// Minute countdowns (planned end, box retry) at this value do not count down.
constexpr int16_t countdown_off = 30000;

// The ID of a new talk message, mail or event: the counter, incremented first.
uint16_t take_next_free_id();

// The minute time_now shows becomes the one the timed duties run for.
void clock_mark_minute();
// A minute tick: counted, the IDs wrapped back to 1 above 990, and marked.
void clock_count_minute();

void read_time_now();
void read_date_now();

// Header line 3 from its second value on: next_free_id, minutes_since_start.
void clock_header_write();
bool clock_header_read(const char* text, int* used);

void clock_reset();
