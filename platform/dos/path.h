// DOS paths mapped into host directories, one per drive letter. C: is the
// current drive. "C:\X\Y", "\X\Y" and "X\Y" all name X\Y from the drive's
// root (there is no current directory but the root); '/' counts as '\'.
// Every component is matched case-insensitively against what exists, as
// given and then in the 8.3 form DOS cuts it to (dos_form_of); a new name is
// created in that form, spelling kept. ".." stops at the drive root and "."
// is ignored. A symbolic link is followed only when its target lies
// inside the drive's directory; otherwise the path fails as a whole. A
// resolved host path holds no links: each is replaced by its target.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace dos {

constexpr char current_drive = 'C';
constexpr size_t max_path_length = 259; // longer DOS paths are refused

// 0 for drive A (either case) up to 25 for Z; -1 for what is no drive letter.
int drive_index(char letter);

// Maps a drive letter (either case) to an existing host directory.
bool map_drive(char letter, const std::string& host_dir, std::string* error);
void unmap_drive(char letter);
void unmap_all_drives();

struct DosPath {
    char drive = current_drive;     // upper case
    std::vector<std::string> parts; // from the root, without "." and ".."
};
// false: empty, too long, or a drive designator that is no letter.
bool parse_path(const char* dos_path, DosPath* out);

struct HostPath {
    char drive = current_drive;
    std::string path; // host path
    bool exists = false;
    struct stat st {};   // of the entry when it exists
    bool mapped = false; // the mapped file (map_file): read only, never moved
};

enum class Lookup {
    existing,        // the entry must exist
    existing_or_new, // the last part may be new; its parent must exist
};

// false: unmapped drive, a missing or non-directory parent, a link leading
// out of the drive, a missing entry where one is required, or a new name
// that cannot be created.
bool resolve(const DosPath& path, Lookup lookup, HostPath* out);
bool resolve(const char* dos_path, Lookup lookup, HostPath* out);

// One host file shown at a fixed DOS path, wherever the host keeps it (the
// configuration under /etc). The station may read it and nothing more: it
// cannot be written, replaced, renamed, deleted or given other attributes,
// it shows as read-only, and it is found by its path only, not by a
// directory search; it hides an entry of the same path in the drive.
// false: the host file is no regular file, or the DOS path is not valid.
bool map_file(const char* dos_path, const std::string& host_file, std::string* error);
void unmap_file();

// The entry `name` of the resolved directory `dir`, held to the drive as
// resolve() holds a path; false when it is missing or leads out of the drive.
bool entry_of(const HostPath& dir, const std::string& name, HostPath* out);

} // namespace dos
