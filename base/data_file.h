// The data file \FLEXNET\meridan.dat: the station's state across restarts.
// Three header lines, then tagged records, then the end mark. The file knows
// no list or value of its own: the units that own them have rows in the
// tables handed over below (from core/service_tables.cpp), and their
// writers use the record and header writers here.
#pragma once

#include <cstdint>
#include <span>

uint8_t data_save(); // 0 success, 255 the file cannot be written
// The loaders re-run their lists' add routines: the caller mutes the sends.
void data_load();

constexpr int data_string_size = 256; // a string line: 255 characters and the NUL

// One tagged record as read from the file: the values of its number line
// (16-bit, in file order) and its string lines.
struct DataRecord {
    uint16_t tag;
    int16_t numbers[5];
    char strings[3][data_string_size];
};

struct RecordKind {
    uint16_t tag;
    const char* write_format; // the number line as written; nullptr when there is none
    const char* read_format;  // the same line read into 16-bit values
    int number_count;
    int string_count;
    void (*load)(const DataRecord& record); // hands a loaded record to its list
    void (*save)(const RecordKind& kind);   // writes the list with data_write_record
};

// A piece of a header line, written and read by the unit that owns its values.
struct HeaderPart {
    uint8_t line;    // 1 to 3
    void (*write)(); // appends its values with data_write_formatted
    // Reads its values from text; *used tells how far it read. False when a
    // value did not read: the rest of the line is then left alone.
    bool (*read)(const char* text, int* used);
};

// The tables the file is read and written by, handed over before the
// station runs. kinds: in the order the file is written; a kind without
// loader and writer is a list the station does not keep (yet), its records
// are read and skipped. parts: in the order of the lines and of the values
// within a line.
void data_file_set_tables(std::span<const RecordKind> kinds, std::span<const HeaderPart> parts);
// The record kinds handed over, for a reader that checks a saved file.
std::span<const RecordKind> data_file_record_kinds();

// For the writers, during a save: a failure or an overlong line makes the
// save fail.
void data_write_record(const RecordKind& kind, const int16_t* numbers, const char* const* strings);
void data_write_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads the header lines into the owners' values and then the records of
// the open file, handing each complete record to take, until a tag that
// belongs to no record (the end mark among them) or the end of the file.
// data_load passes the records on to their lists.
void data_read_file(int handle, void (*take)(const DataRecord& record));
