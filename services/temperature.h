// The outdoor temperature: the readings kept across restarts.
#pragma once

#include <cstdint>

struct TempReading {
    uint8_t hour;
    uint8_t minute;
    int16_t tenths;
    uint16_t count;
};

extern TempReading temp_last;
extern TempReading temp_max;
extern TempReading temp_min;

void temperature_reset();
