// The test's drives: each mapped letter is a directory under one temporary
// directory of the process, removed at reset and at exit. The file group of
// the seam works on them as on the real machine, but for the faults a test
// asks for (file_faults.cpp).
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/path.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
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
    const int i = dos::drive_index(letter);
    if (i >= 0) return i;
    throw std::invalid_argument(std::string("fake drive: not a drive letter: ") + letter);
}

std::string directory_of(int index) { return temporary_root() + "/" + static_cast<char>('A' + index); }

} // namespace

namespace fake {

std::string drive_dir(char letter) {
    const int i = letter_index(letter);
    std::string dir = directory_of(i);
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
