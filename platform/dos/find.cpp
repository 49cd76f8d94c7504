#include "platform/dos/find.h"

#include <dirent.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/dos/attributes.h"
#include "platform/dos/datetime.h"
#include "platform/dos/names.h"
#include "platform/dos/path.h"

namespace dos {

namespace {

constexpr uint8_t found_only_when_asked = PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_DIRECTORY;

struct Search {
    DIR* dir = nullptr;
    HostPath where; // the directory searched
    std::string mask;
    uint8_t attributes = 0;
    unsigned serial = 0; // order of starting; tells a live search from a stale id
};

std::array<Search, max_open_searches> searches;
unsigned next_serial = 1;

// The id handed to the caller: slot and serial, never negative.
int id_of(int slot) { return static_cast<int>((searches[slot].serial % 0x1000000u) * max_open_searches) + slot; }

Search* search_of(int id) {
    if (id < 0) return nullptr;
    const int slot = id % max_open_searches;
    return searches[slot].dir && id_of(slot) == id ? &searches[slot] : nullptr;
}

void close(Search& s) {
    if (s.dir) closedir(s.dir);
    s = Search{};
}

int slot_for_new_search() {
    int oldest = 0;
    for (int i = 0; i < max_open_searches; ++i) {
        if (!searches[i].dir) return i;
        if (searches[i].serial < searches[oldest].serial) oldest = i;
    }
    close(searches[oldest]);
    return oldest;
}

// The next entry that matches, filled into *found; false when none is left.
bool next_match(Search& s, PfFindData* found) {
    while (const dirent* e = readdir(s.dir)) {
        char name[short_name_size];
        if (!short_name_of(e->d_name, name) || !mask_matches(s.mask, name)) continue;
        HostPath entry;
        if (!entry_of(s.where, e->d_name, &entry)) continue;
        if (!S_ISREG(entry.st.st_mode) && !S_ISDIR(entry.st.st_mode)) continue;
        const uint8_t a = attributes_of(entry.path, entry.st);
        if ((a & found_only_when_asked) & ~s.attributes) continue;
        std::memcpy(found->name, name, sizeof name);
        found->attributes = a;
        found->size = entry.st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(entry.st.st_size);
        const Stamp stamp = stamp_of(entry.st.st_mtime);
        found->dos_date = stamp.date;
        found->dos_time = stamp.time;
        return true;
    }
    return false;
}

// "C:\FLEXNET\*.FPR" into "C:\FLEXNET\" and "*.FPR"; false when there is no
// mask (empty, or ending in a separator).
bool split_mask(const char* dos_mask, std::string* directory, std::string* mask) {
    if (!dos_mask || std::strlen(dos_mask) > max_path_length) return false;
    const char* last = nullptr;
    for (const char* p = dos_mask; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    const char* name = last ? last + 1 : dos_mask[0] && dos_mask[1] == ':' ? dos_mask + 2 : dos_mask;
    directory->assign(dos_mask, static_cast<size_t>(name - dos_mask));
    if (directory->empty() || directory->back() == ':') *directory += '\\';
    *mask = name;
    return !mask->empty();
}

} // namespace

bool find_first(const char* dos_mask, uint8_t search_attributes, PfFindData* found) {
    found->search = -1;
    std::string directory, mask;
    DosPath path;
    HostPath where;
    if (!split_mask(dos_mask, &directory, &mask) || !parse_path(directory.c_str(), &path) ||
        !resolve(path, Lookup::existing, &where) || !S_ISDIR(where.st.st_mode))
        return false;
    const int slot = slot_for_new_search();
    Search& s = searches[slot];
    s.dir = opendir(where.path.c_str());
    if (!s.dir) return false;
    s.where = where;
    s.mask = mask;
    s.attributes = search_attributes;
    s.serial = next_serial++;
    if (!next_match(s, found)) {
        close(s);
        return false;
    }
    found->search = id_of(slot);
    return true;
}

bool find_next(PfFindData* found) {
    Search* s = search_of(found->search);
    if (s && next_match(*s, found)) return true;
    if (s) close(*s);
    found->search = -1;
    return false;
}

void close_all_searches() {
    for (Search& s : searches) close(s);
}

} // namespace dos
