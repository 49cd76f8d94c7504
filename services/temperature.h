// The outdoor temperature: the sensor on a serial port and its readings.
#pragma once

#include <array>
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

// temp_last's count until the first reading is accepted.
constexpr uint16_t temp_no_reading = 61234;
// The tenths of a count too low to come from a working sensor.
constexpr int16_t temp_unusable = -32000;

// Entry k is the highest count that still reads as 401 - k tenths
// (40.1 down to -35.0 degrees), strictly descending.
constexpr int sensor_table_size = 752;
extern const std::array<uint16_t, sensor_table_size> sensor_table;

int16_t temp_from_count(uint16_t count);
// t tenths as the replies show it: "12.3", "-0.4", "-35.2".
void temp_shown(int16_t t, char (&text)[16]);

// Programs the UART at CidloCOM for the sensor: 19200 baud, 8N1, no
// interrupts, DTR and RTS off.
void sensor_port_setup();
// One exchange with the sensor; an answer that does not come within 2 to 3
// seconds, or does not fit, changes nothing.
void sensor_sample();

void temp_command(const char* a);
// The minute duty and the broadcast, both only with a sensor configured.
void temp_sample_minute();
void temp_broadcast();

// Header line 1: the day's extremes, their counts and times.
void temperature_header_write();
bool temperature_header_read(const char* text, int* used);

void temperature_reset();
