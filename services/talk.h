// Talk messages: short texts that wait for their addressee and reach it on
// the first dispatcher pass after it connects.
#pragma once

#include <cstdint>

struct DataRecord;
struct RecordKind;

struct TalkMessage {
    uint16_t id;
    uint8_t day, month, hour, minute, second; // when it was stored
    char* sender;                             // upper case
    char* addressee;                          // upper case, as typed
    char* text;                               // as typed
    TalkMessage* next;
};

// In order of entry. Start values: talk_reset.
extern TalkMessage* talk_messages;

void talk_command(const char* a);
void talk_add(uint8_t day, uint8_t month, uint8_t hour, uint8_t minute, uint8_t second, const char* sender,
              const char* addressee, const char* text);
void talk_list();
void talk_cancel(uint16_t id);
// Writes the messages for the station on the current channel and removes them.
void talk_deliver();
// After a user channel's input is used up: delivery when a station is there.
void talk_channel_input(uint16_t channel);

// The data file's talk records.
void talk_load(const DataRecord& record);
void talk_save(const RecordKind& kind);

void talk_reset();
