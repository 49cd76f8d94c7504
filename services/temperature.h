// The outdoor temperature: the sensor on a serial port and its readings.
#pragma once

#include <cstdint>

struct TempReading {
    uint8_t hour;
    uint8_t minute;
    int16_t tenths;
    uint16_t count;
};

// Start values: temperature_reset.
extern TempReading temp_last;
extern TempReading temp_max;
extern TempReading temp_min;

// Programs the UART at CidloCOM for the sensor: 19200 baud, 8N1, no
// interrupts, DTR and RTS off.
void sensor_port_setup();

// Header line 1: the day's extremes, their counts and times.
void temperature_header_write();
bool temperature_header_read(const char* text, int* used);

void temperature_reset();
