#include "platform/dos/path.h"

#include <dirent.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos/names.h"

namespace dos {

namespace {

constexpr int drive_count = 26;
std::array<std::string, drive_count> drive_roots; // canonical host directories; empty: unmapped
DosPath mapped_dos;                               // the path of the mapped file
std::string mapped_host;                          // its canonical host path; empty: none

std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool inside(const std::string& root, const std::string& path) {
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

// The existing entry of `dir` that matches `name` case-insensitively, with
// its lstat status; an exact match wins, otherwise the first in byte order,
// so that the choice among names differing only in case is stable.
bool find_entry(const std::string& dir, const std::string& name, std::string* found, struct stat* st) {
    if (lstat((dir + "/" + name).c_str(), st) == 0) {
        *found = name;
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (!same_name(e->d_name, name)) continue;
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    return any && lstat((dir + "/" + *found).c_str(), st) == 0;
}

// Whether an existing entry, given its lstat status, lies inside the drive.
// A link counts only when its target lies inside the drive too, and is
// replaced by that target and its status, so that a resolved path holds no
// links.
bool admit(const std::string& root, std::string* path, struct stat* st) {
    if (!S_ISLNK(st->st_mode)) return true;
    const std::string target = canonical(*path);
    if (target.empty() || !inside(root, target) || stat(target.c_str(), st) != 0) return false;
    *path = target;
    return true;
}

// Whether a path component names `name` as DOS looks it up: as given, or
// in its 8.3 form.
bool names(const std::string& part, const std::string& name) {
    std::string dos_name;
    return same_name(part, name) || (dos_form_of(part, &dos_name) && same_name(dos_name, name));
}

bool is_mapped_file(const DosPath& path) {
    if (mapped_host.empty() || path.drive != mapped_dos.drive || path.parts.size() != mapped_dos.parts.size())
        return false;
    for (size_t i = 0; i < path.parts.size(); ++i)
        if (!names(path.parts[i], mapped_dos.parts[i])) return false;
    return true;
}

// The mapped file as a read-only regular file: every write, delete and
// replacement is then refused where it is refused for a read-only file.
bool resolve_mapped(HostPath* out) {
    out->drive = mapped_dos.drive;
    out->path = mapped_host;
    out->exists = true;
    out->mapped = true;
    if (lstat(mapped_host.c_str(), &out->st) != 0 || !S_ISREG(out->st.st_mode)) return false;
    out->st.st_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return true;
}

} // namespace

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

bool map_drive(char letter, const std::string& host_dir, std::string* error) {
    const int i = drive_index(letter);
    if (i < 0) {
        *error = std::string("not a drive letter: ") + letter;
        return false;
    }
    const std::string root = canonical(host_dir);
    struct stat st;
    if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "drive " + std::string(1, static_cast<char>('A' + i)) + ": " + host_dir + " is not a directory";
        return false;
    }
    drive_roots[i] = root;
    return true;
}

bool map_file(const char* dos_path, const std::string& host_file, std::string* error) {
    DosPath parsed;
    const std::string host = canonical(host_file);
    struct stat st;
    if (!parse_path(dos_path, &parsed) || parsed.parts.empty()) {
        *error = std::string("not a DOS file path: ") + (dos_path ? dos_path : "");
        return false;
    }
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = host_file + " is not a file";
        return false;
    }
    mapped_dos = parsed;
    mapped_host = host;
    return true;
}

void unmap_file() { mapped_host.clear(); }

void unmap_drive(char letter) {
    const int i = drive_index(letter);
    if (i >= 0) drive_roots[i].clear();
}

void unmap_all_drives() {
    for (std::string& root : drive_roots) root.clear();
}

bool parse_path(const char* dos_path, DosPath* out) {
    const size_t length = dos_path ? std::strlen(dos_path) : 0;
    if (length == 0 || length > max_path_length) return false;
    const char* p = dos_path;
    out->drive = current_drive;
    out->parts.clear();
    if (length >= 2 && p[1] == ':') {
        const int i = drive_index(p[0]);
        if (i < 0) return false;
        out->drive = static_cast<char>('A' + i);
        p += 2;
    }
    while (*p) {
        const size_t n = std::strcspn(p, "\\/");
        const std::string part(p, n);
        p += n;
        if (*p) ++p;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!out->parts.empty()) out->parts.pop_back();
            continue;
        }
        out->parts.push_back(part);
    }
    return true;
}

bool resolve(const DosPath& path, Lookup lookup, HostPath* out) {
    if (is_mapped_file(path)) return resolve_mapped(out);
    const std::string& root = drive_roots[drive_index(path.drive)];
    if (root.empty()) return false;
    out->drive = path.drive;
    out->path = root;
    out->exists = true;
    if (stat(root.c_str(), &out->st) != 0) return false;
    for (size_t i = 0; i < path.parts.size(); ++i) {
        if (!S_ISDIR(out->st.st_mode)) return false;
        const std::string& part = path.parts[i];
        std::string dos_name, name;
        const bool valid = dos_form_of(part, &dos_name);
        if (find_entry(out->path, part, &name, &out->st) ||
            (valid && dos_name != part && find_entry(out->path, dos_name, &name, &out->st))) {
            out->path += "/" + name;
            if (!admit(root, &out->path, &out->st)) return false;
            continue;
        }
        if (i + 1 < path.parts.size() || lookup != Lookup::existing_or_new || !valid) return false;
        out->path += "/" + dos_name;
        out->exists = false;
        out->st = {};
    }
    return out->path.size() < PATH_MAX;
}

bool resolve(const char* dos_path, Lookup lookup, HostPath* out) {
    DosPath parsed;
    return parse_path(dos_path, &parsed) && resolve(parsed, lookup, out);
}

bool entry_of(const HostPath& dir, const std::string& name, HostPath* out) {
    const std::string& root = drive_roots[drive_index(dir.drive)];
    if (root.empty()) return false;
    out->drive = dir.drive;
    out->path = dir.path + "/" + name;
    out->exists = true;
    return lstat(out->path.c_str(), &out->st) == 0 && admit(root, &out->path, &out->st);
}

} // namespace dos
