// The test's drives: each mapped letter is a directory under one temporary
// directory of the process, removed at reset and at exit. The file group of
// the seam works on them exactly as on the real machine.
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/linux/dos_attributes.h"
#include "platform/linux/dos_files.h"
#include "platform/linux/dos_find.h"
#include "platform/linux/dos_path.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

struct TemporaryRoot {
    std::string path;
    TemporaryRoot() {
        std::string pattern = (fs::temp_directory_path() / "meridan-fake-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("fake drives: cannot create a temporary directory");
        path = pattern;
    }
    ~TemporaryRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const std::string& temporary_root() {
    static TemporaryRoot root;
    return root.path;
}

std::array<bool, 26> mapped{};

int letter_index(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    throw std::invalid_argument(std::string("fake drive: not a drive letter: ") + letter);
}

std::string directory_of(int index) { return temporary_root() + "/" + static_cast<char>('A' + index); }

} // namespace

namespace fake {

std::string drive_dir(char letter) {
    const int i = letter_index(letter);
    const std::string dir = directory_of(i);
    if (!mapped[i]) {
        fs::create_directories(dir);
        std::string error;
        if (!dos::map_drive(static_cast<char>('A' + i), dir, &error)) throw std::runtime_error(error);
        mapped[i] = true;
    }
    return dir;
}

void remove_drive(char letter) {
    const int i = letter_index(letter);
    dos::unmap_drive(static_cast<char>('A' + i));
    std::error_code ignored;
    fs::remove_all(directory_of(i), ignored);
    mapped[i] = false;
}

void detail::reset_drives() {
    dos::close_all_files();
    dos::close_all_searches();
    for (int i = 0; i < static_cast<int>(mapped.size()); ++i)
        if (mapped[i]) remove_drive(static_cast<char>('A' + i));
    drive_dir('C');
}

} // namespace fake

int pf_file_open(const char* dos_path, PfOpenMode mode) { return dos::file_open(dos_path, mode); }
int pf_file_getc(int handle) { return dos::file_getc(handle); }
bool pf_file_eof(int handle) { return dos::file_eof(handle); }
long pf_file_read(int handle, void* buf, size_t n) { return dos::file_read(handle, buf, n); }
long pf_file_write(int handle, const void* buf, size_t n) { return dos::file_write(handle, buf, n); }
bool pf_file_commit(int handle) { return dos::file_commit(handle); }
bool pf_file_close(int handle) { return dos::file_close(handle); }
bool pf_file_get_ftime(int handle, uint16_t* dos_date, uint16_t* dos_time) {
    return dos::file_get_ftime(handle, dos_date, dos_time);
}
bool pf_file_set_ftime(int handle, uint16_t dos_date, uint16_t dos_time) {
    return dos::file_set_ftime(handle, dos_date, dos_time);
}
bool pf_file_delete(const char* dos_path) { return dos::file_delete(dos_path); }
bool pf_file_rename(const char* dos_from, const char* dos_to) { return dos::file_rename(dos_from, dos_to); }
bool pf_make_directory(const char* dos_path) { return dos::make_directory(dos_path); }
bool pf_get_attributes(const char* dos_path, uint8_t* attributes) { return dos::get_attributes(dos_path, attributes); }
bool pf_set_attributes(const char* dos_path, uint8_t attributes) { return dos::set_attributes(dos_path, attributes); }
bool pf_find_first(const char* dos_mask, uint8_t search_attributes, PfFindData* found) {
    return dos::find_first(dos_mask, search_attributes, found);
}
bool pf_find_next(PfFindData* found) { return dos::find_next(found); }
