// Daily alarms: a reminder text that the station writes to a user at the
// same minute every day, connecting out to the user when it must.
#pragma once

#include <cstdint>

struct DataRecord;
struct RecordKind;

struct Alarm {
    uint8_t hour, minute;
    char* call; // upper case; one alarm per call
    char* path; // the user's connection path when the alarm was set, upper case
    char* text;
    Alarm* next;
};

// In ascending byte order of call. Start values: alarm_reset.
extern Alarm* alarms;

void alarm_command(const char* a);
void alarm_set(const char* call, const char* path, uint8_t hour, uint8_t minute, const char* text);
void alarm_show();
void alarm_cancel(const char* call);
// The minute duty for the minute the clock tick has just seen begin
// (last_hour, last_minute), with channel 0 selected; leaves channel 0 selected.
void alarm_tick();

// The data file's alarm records.
void alarm_load(const DataRecord& record);
void alarm_save(const RecordKind& kind);

void alarm_reset();
