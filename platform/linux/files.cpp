// The file group of the seam on the real machine: DOS drives mapped to host
// directories by files_init, and the calls that platform/dos/file_seam.cpp
// leaves to each back end, passed straight on.
#include <set>

#include "platform/dos/files.h"
#include "platform/dos/path.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace linux_platform {

bool files_init(const std::string& root, const std::vector<std::pair<char, std::string>>& drives, std::string* error) {
    dos::unmap_all_drives();
    dos::unmap_file();
    if (!dos::map_drive(dos::current_drive, root, error)) return false;
    std::set<int> given{dos::drive_index(dos::current_drive)};
    for (const auto& [letter, dir] : drives) {
        const int i = dos::drive_index(letter); // no letter at all: map_drive says so
        if (i >= 0 && !given.insert(i).second) {
            const char upper = static_cast<char>('A' + i);
            *error = upper == dos::current_drive ? std::string("drive C: is the root directory")
                                                 : std::string("drive ") + upper + ": given twice";
            dos::unmap_all_drives();
            return false;
        }
        if (!dos::map_drive(letter, dir, error)) {
            dos::unmap_all_drives();
            return false;
        }
    }
    return true;
}

bool config_file_init(const std::string& host_file, std::string* error) {
    return dos::map_file("C:\\FLEXNET\\MERIDAN.INI", host_file, error);
}

} // namespace linux_platform

long pf_file_write(int handle, const void* buf, size_t n) { return dos::file_write(handle, buf, n); }
bool pf_file_commit(int handle) { return dos::file_commit(handle); }
bool pf_file_close(int handle) { return dos::file_close(handle); }
bool pf_file_rename(const char* dos_from, const char* dos_to) { return dos::file_rename(dos_from, dos_to); }
