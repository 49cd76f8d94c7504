// The sysop's disk commands and the watching that keeps copies of the
// network's parameter files and the data file on drive A:.
#pragma once

#include <cstdint>

struct WatchedFile {
    const char* source;
    const char* destination;
    // The source's directory entry when it was last copied (or seen at start).
    uint16_t time;
    uint16_t date;
    uint32_t size;
};

constexpr int watched_file_count = 9;

// Start values: disk_reset.
extern WatchedFile watched_files[watched_file_count];
extern uint16_t watch_index; // the entry looked at last

// copy_file's results.
constexpr uint16_t copy_done = 0;
constexpr uint16_t copy_no_source = 1;
constexpr uint16_t copy_no_destination = 2;
// A read or write failed on the way: the destination keeps what it had.
constexpr uint16_t copy_cut_short = 3;

// Copies byte for byte with the source's date, time and attributes. The
// copy is written beside the destination and takes its name only once it
// is complete.
uint16_t copy_file(const char* source, const char* destination);
// Lists the directories, then the files, that match a DOS mask; returns
// the files' total size in bytes.
uint32_t list_directory(const char* mask);

void make_directory_command(const char* a);
void list_directory_command(const char* a);
void copy_file_command(const char* a);

void watch_init();
// Looks at the next watched file and copies it when its entry changed.
void watch_step();
// The step of every main-loop pass, with watching configured.
void watch_pass();

void disk_reset();
