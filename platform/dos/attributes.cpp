#include "platform/dos/attributes.h"

#include <sys/xattr.h>

#include "platform/dos/path.h"
#include "platform/platform.h"

namespace dos {

namespace {

constexpr const char* kept_name = "user.meridan.dos_attributes";
constexpr uint8_t kept_bits = PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_ARCHIVE;
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

// The kept bits, or -1 when none are kept.
int kept(const std::string& host_path) {
    uint8_t value = 0;
    if (getxattr(host_path.c_str(), kept_name, &value, 1) != 1) return -1;
    return value;
}

void keep(const std::string& host_path, uint8_t bits) {
    // Where the file system has no user attributes the bits are simply lost.
    (void)setxattr(host_path.c_str(), kept_name, &bits, 1, 0);
}

// A file's read-only bit is its owner write permission.
bool write_protected(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

} // namespace

uint8_t attributes_of(const std::string& host_path, const struct stat& st) {
    const bool directory = S_ISDIR(st.st_mode);
    const int stored = kept(host_path);
    uint8_t a = 0;
    if (stored >= 0)
        a = static_cast<uint8_t>(stored & (kept_bits | (directory ? PF_ATTR_READONLY : 0)));
    else if (!directory)
        a = PF_ATTR_ARCHIVE;
    if (directory)
        a |= PF_ATTR_DIRECTORY;
    else if (write_protected(st))
        a |= PF_ATTR_READONLY;
    return a;
}

bool is_read_only(const std::string& host_path, const struct stat& st) {
    // Only a directory keeps the bit in its extended attribute.
    return S_ISDIR(st.st_mode) ? attributes_of(host_path, st) & PF_ATTR_READONLY : write_protected(st);
}

bool apply_attributes(const std::string& host_path, const struct stat& st, uint8_t attributes) {
    if (S_ISDIR(st.st_mode)) {
        keep(host_path, attributes & (kept_bits | PF_ATTR_READONLY));
        return true;
    }
    // User attributes need write permission to change: they are kept while
    // the file is still writable.
    const mode_t perms = st.st_mode & 07777;
    const bool read_only = attributes & PF_ATTR_READONLY;
    const mode_t wanted = read_only ? perms & ~write_bits : perms | S_IWUSR;
    if (read_only) keep(host_path, attributes & kept_bits);
    if (wanted != perms && chmod(host_path.c_str(), wanted) != 0) return false;
    if (!read_only) keep(host_path, attributes & kept_bits);
    return true;
}

void mark_written(const std::string& host_path) {
    const int stored = kept(host_path);
    if (stored >= 0 && !(stored & PF_ATTR_ARCHIVE)) keep(host_path, static_cast<uint8_t>(stored | PF_ATTR_ARCHIVE));
}

bool get_attributes(const char* dos_path, uint8_t* attributes) {
    HostPath p;
    if (!resolve(dos_path, Lookup::existing, &p)) return false;
    *attributes = attributes_of(p.path, p.st);
    return true;
}

bool set_attributes(const char* dos_path, uint8_t attributes) {
    if (attributes & (PF_ATTR_DIRECTORY | PF_ATTR_VOLUME)) return false;
    HostPath p;
    return resolve(dos_path, Lookup::existing, &p) && !p.mapped && apply_attributes(p.path, p.st, attributes);
}

} // namespace dos
