// The address book: every recipient of a mail or an event, sorted by its
// text, with the name-day and birthday dates of the greetings.
#pragma once

#include <cstdint>

struct RecordKind;
struct DataRecord;

struct AddressEntry {
    char* call;          // owned: a call sign in upper case, or an "@" text in lower case
    uint8_t use_count;   // queued mails and events that refer to the entry (modulo 256)
    uint8_t nameday_day; // 0: none
    uint8_t nameday_month;
    uint8_t birthday_day; // 0: none
    uint8_t birthday_month;
    AddressEntry* next;
};

// The longest recipient a command takes.
constexpr int address_max_length = 99;
// A date value that leaves its field as it is.
constexpr uint8_t address_unchanged = 255;

// Start values: address_book_reset. Entries are never removed while the
// station runs: mails and events point at them.
extern AddressEntry* address_book;

// Converts t in place (upper case, or lower case for "@" texts), finds its
// entry or creates it in sorted place, takes the dates that are not
// address_unchanged, and prints the entry's line. nullptr when a new entry
// finds no heap.
AddressEntry* address_find_or_add(char* t, uint8_t nameday_day, uint8_t nameday_month, uint8_t birthday_day,
                                  uint8_t birthday_month);
void address_print(const AddressEntry* e);
// A mail or an event starts or stops referring to the entry e.
void address_hold(AddressEntry* e);
void address_release(AddressEntry* e);
// Renames the entry of o to n (n changed in place); its mails and events
// follow it.
void address_rename(const char* o, char* n);
void address_list();

// Record 91: the entries that have a name day or a birthday.
void address_record_load(const DataRecord& record);
void address_record_save(const RecordKind& kind);

void address_book_reset();
