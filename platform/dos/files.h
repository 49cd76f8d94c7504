// DOS file services on host files: a small table of handles (as many as DOS
// gives a program), text and byte-for-byte access, delete, rename, commit,
// make directory and the file's date and time by handle. The calls mirror
// the file group of platform.h, which both back ends forward here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace dos {

constexpr int max_open_files = 20;

int file_open(const char* dos_path, PfOpenMode mode);
int file_getc(int handle);
bool file_eof(int handle);
long file_read(int handle, void* buf, size_t n);
long file_write(int handle, const void* buf, size_t n);
bool file_commit(int handle);
bool file_close(int handle);
bool file_get_ftime(int handle, uint16_t* dos_date, uint16_t* dos_time);
// Applied at once and again when the file is closed, so that writes after
// it do not undo it.
bool file_set_ftime(int handle, uint16_t dos_date, uint16_t dos_time);

bool file_delete(const char* dos_path);                     // refused for read-only files
bool file_rename(const char* dos_from, const char* dos_to); // same drive; replaces a writable target
bool make_directory(const char* dos_path);

// Closes every handle, dropping what is not yet written (the test back
// end's reset, for handles a test left open).
void close_all_files();

} // namespace dos
