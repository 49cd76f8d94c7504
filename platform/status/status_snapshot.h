// What the sysop's status page shows, as the station hands it to the
// platform: plain data, copied whole, holding no pointer into the station.
// Texts are the station's bytes, NUL-terminated and cut to their arrays.
#pragma once

#include <cstdint>

struct StatusClock {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

struct StatusChannel {
    char call[10]; // empty when no station is connected
    char ssid[4];
    char path[80];
    uint8_t privilege; // 0 user, 1 sysop challenge issued, 2 sysop
};

struct StatusMail {
    uint16_t id;
    char recipient[100];
    char command[256];
};

struct StatusEvent {
    uint16_t id;
    uint8_t hour, minute;
    char recipient[100];
    char command[256];
};

struct StatusReading {
    bool present; // false: none taken yet
    bool usable;  // false: the sensor's count was too low to read
    uint8_t hour, minute;
    int16_t tenths; // degrees Celsius times 10
};

constexpr int status_channel_count = 11; // TNC channels 0 to 10
constexpr int status_listed_max = 100;   // mails and events listed; the counts are whole

enum class StatusBoxState : uint8_t { idle, connecting, sending, logging_out };

struct StatusSnapshot {
    char call[10];
    char title[80];
    StatusClock clock;
    uint32_t minutes_since_start;
    uint32_t free_memory;
    uint32_t commands_answered;
    StatusChannel channels[status_channel_count];

    uint32_t mails_queued;
    uint16_t mails_listed;
    StatusMail mails[status_listed_max];
    uint16_t mail_in_delivery; // ID, 0 when none
    uint16_t box_attempts_left;
    int16_t box_retry_wait; // minutes until a new series of attempts; -1 when none counts down
    StatusBoxState box_state;

    uint32_t events_scheduled;
    uint16_t events_listed;
    StatusEvent events[status_listed_max];

    uint32_t address_book_entries;
    uint32_t talk_messages_waiting;
    uint32_t alarms_set;

    bool sensor; // a temperature sensor is configured
    StatusReading temperature, temperature_max, temperature_min;
};
