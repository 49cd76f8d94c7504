// The data file \FLEXNET\meridan.dat: the station's state across restarts.
#pragma once

#include <cstdint>

uint8_t data_save(); // 0 success, 255 the file cannot be written
void data_load();

constexpr int data_string_size = 256; // a string line: 255 characters and the NUL

// One tagged record as read from the file: the values of its number line
// (16-bit, in file order) and its string lines.
struct DataRecord {
    uint16_t tag;
    int16_t numbers[5];
    char strings[3][data_string_size];
};

// Reads the header lines into the station's values and then the records of
// the open file, handing each complete record to take, until a tag that
// belongs to no record (the end mark among them) or the end of the file.
// data_load passes the records on to their lists.
void data_read_file(int handle, void (*take)(const DataRecord& record));
