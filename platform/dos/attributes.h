// DOS file attributes on host files. Read-only is the host write permission
// of a file (for a directory it is kept with the other bits). Hidden, system
// and archive are kept in a user extended attribute where the file system
// has them; without a kept value a file reads as archive only (DOS marks
// every written file so), a directory as nothing but a directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace dos {

uint8_t attributes_of(const std::string& host_path, const struct stat& st);
bool is_read_only(const std::string& host_path, const struct stat& st);
// Read-only, hidden, system and archive; false when the host refused the
// permission change. Bits the file system cannot keep read as clear later.
bool apply_attributes(const std::string& host_path, const struct stat& st, uint8_t attributes);
// The file was opened for writing: its archive bit is set again.
void mark_written(const std::string& host_path);

bool get_attributes(const char* dos_path, uint8_t* attributes);
// false also for the directory and volume bits, which DOS refuses to set.
bool set_attributes(const char* dos_path, uint8_t attributes);

} // namespace dos
