// Scheduled events: a mail queued every day at a set time; the "udalosti"
// command and the minute duty that queues the day's mails.
#pragma once

#include <cstdint>

struct AddressEntry;
struct RecordKind;
struct DataRecord;

struct ScheduledEvent {
    uint16_t id;
    uint8_t hour;          // 0 to 23
    uint8_t minute;        // 0 to 59
    AddressEntry* address; // not owned; counted in its use_count
    char* command;         // owned
    ScheduledEvent* next;
};

// Start values: events_reset.
extern ScheduledEvent* scheduled_events; // by time of day; equal times in order of entry

void event_add(uint8_t h, uint8_t m, char* recipient, const char* command);
void event_show();
void event_cancel(uint16_t id);
void event_command(const char* a);
// The minute duty: queues a mail for each event of the minute the clock
// tick has just begun (time_now as the tick read it).
void events_due();

// Record 139: the events in list order.
void event_record_load(const DataRecord& record);
void event_record_save(const RecordKind& kind);

void events_reset();
