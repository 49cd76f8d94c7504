#include "services/disk.h"

#include <cstdio>

#include "base/config.h"
#include "base/console.h"
#include "commands/replies.h"
#include "platform/platform.h"
#include "tnc/tnc_io.h"

WatchedFile watched_files[watched_file_count];
uint16_t watch_index;

namespace {

struct WatchedNames {
    const char* source;
    const char* destination;
};
constexpr WatchedNames watched_names[watched_file_count] = {
    {"C:\\FLEXNET\\A.FPR", "A:\\FLEXNET\\A.FPR"},
    {"C:\\FLEXNET\\B.FPR", "A:\\FLEXNET\\B.FPR"},
    {"C:\\FLEXNET\\C.FPR", "A:\\FLEXNET\\C.FPR"},
    {"C:\\FLEXNET\\FLEXNET.FPR", "A:\\FLEXNET\\FLEXNET.FPR"},
    {"C:\\FLEXNET\\H.FPR", "A:\\FLEXNET\\H.FPR"},
    {"C:\\FLEXNET\\I.FPR", "A:\\FLEXNET\\I.FPR"},
    {"C:\\FLEXNET\\L.FPR", "A:\\FLEXNET\\L.FPR"},
    {"C:\\FLEXNET\\S.FPR", "A:\\FLEXNET\\S.FPR"},
    {"C:\\FLEXNET\\MERIDAN.DAT", "A:\\FLEXNET\\MERIDAN.DAT"},
};

constexpr size_t copy_block = 3000;
constexpr uint8_t kept_attributes = PF_ATTR_READONLY | PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_ARCHIVE;
constexpr uint8_t every_attribute = kept_attributes | PF_ATTR_VOLUME | PF_ATTR_DIRECTORY;
// The name a copy is written under in the destination's directory.
constexpr const char partial_name[] = "MERIDAN.$$$";
constexpr unsigned watch_settle_ms = 500;

// "A:\FLEXNET\A.FPR" gives "A:\FLEXNET\MERIDAN.$$$"; false when that does
// not fit, as a cut path could name another directory.
bool partial_path_of(const char* destination, char (&path)[320]) {
    const char* name = destination;
    for (const char* p = destination; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    if (name == destination && destination[0] != '\0' && destination[1] == ':') name = destination + 2;
    const int n =
        std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(name - destination), destination, partial_name);
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// false: a read failed or the destination took fewer bytes than offered.
bool copy_blocks(int in, int out) {
    char block[copy_block];
    for (;;) {
        console_print(".");
        const long got = pf_file_read(in, block, sizeof block);
        if (got < 0) return false;
        if (got > 0 && pf_file_write(out, block, static_cast<size_t>(got)) != got) return false;
        if (static_cast<size_t>(got) < sizeof block) return true;
    }
}

// Writes the copy under the partial name; a copy that fails leaves nothing.
uint16_t write_partial(int in, const char* partial, const char* source, const char* destination) {
    pf_file_delete(partial); // what a copy cut off by a crash left
    const int out = pf_file_open(partial, PfOpenMode::write_binary);
    if (out < 0) return copy_no_destination;
    console_printf("\n - %s kopirovan do %s\n", source, destination);
    bool complete = copy_blocks(in, out);
    console_print("\n");
    uint16_t date = 0, time = 0;
    if (pf_file_get_ftime(in, &date, &time)) pf_file_set_ftime(out, date, time);
    if (!pf_file_close(out)) complete = false;
    if (complete) return copy_done;
    pf_file_delete(partial);
    return copy_cut_short;
}

// The source's directory entry, hidden and system files included.
bool look_up(const char* path, PfFindData* found) { return pf_find_first(path, kept_attributes, found); }

void record_entry(WatchedFile& f, const PfFindData& found) {
    f.time = found.dos_time;
    f.date = found.dos_date;
    f.size = found.size;
}

// The next word of a command's argument into word; false when none is left.
bool next_word(const char** text, char (&word)[256]) {
    const char* p = *text;
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    while (*p != '\0' && *p != ' ' && *p != '\t') {
        if (n + 1 < sizeof word) word[n++] = *p;
        ++p;
    }
    word[n] = '\0';
    *text = p;
    return n > 0;
}

// The sysop check and the command's words; false when the command has
// answered already.
bool sysop_words(const char* a, char (&first)[256], char (*second)[256]) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return false;
    }
    if (!next_word(&a, first) || (second != nullptr && !next_word(&a, *second))) {
        reply_bad_parameters();
        return false;
    }
    return true;
}

void lower_case(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
    }
}

// Finds every entry of the mask; list takes each, and tells whether it
// was listed.
unsigned list_entries(const char* mask, bool (*list)(PfFindData& entry, uint32_t* total), uint32_t* total) {
    unsigned listed = 0;
    PfFindData entry{};
    for (bool more = pf_find_first(mask, every_attribute, &entry); more; more = pf_find_next(&entry)) {
        if (list(entry, total)) ++listed;
    }
    return listed;
}

bool list_subdirectory(PfFindData& entry, uint32_t*) {
    if (!(entry.attributes & PF_ATTR_DIRECTORY) || entry.name[0] == '.') return false;
    tnc_printf("%8s\r", entry.name);
    tnc_drain();
    return true;
}

bool list_file(PfFindData& entry, uint32_t* total) {
    if (entry.attributes & PF_ATTR_DIRECTORY) return false;
    lower_case(entry.name);
    tnc_printf("%12s %liB\r", entry.name, static_cast<long>(entry.size));
    tnc_drain();
    *total += entry.size;
    return true;
}

} // namespace

uint16_t copy_file(const char* source, const char* destination) {
    char partial[320];
    const int in = pf_file_open(source, PfOpenMode::read_binary);
    if (in < 0) return copy_no_source;
    if (!partial_path_of(destination, partial)) {
        pf_file_close(in);
        return copy_no_destination;
    }
    const uint16_t result = write_partial(in, partial, source, destination);
    pf_file_close(in);
    if (result != copy_done) return result;
    // A read-only destination is not replaced.
    if (!pf_file_rename(partial, destination)) {
        pf_file_delete(partial);
        return copy_no_destination;
    }
    uint8_t attributes = 0;
    if (pf_get_attributes(source, &attributes)) pf_set_attributes(destination, attributes & kept_attributes);
    return copy_done;
}

uint32_t list_directory(const char* mask) {
    uint32_t total = 0;
    const unsigned directories = list_entries(mask, list_subdirectory, &total);
    if (directories > 0) {
        tnc_printf("(%u adresaru)\r", directories);
        tnc_send_cr();
    }
    const unsigned files = list_entries(mask, list_file, &total);
    if (files > 0) {
        tnc_printf("(%u souboru)\r", files);
        tnc_send_cr();
    }
    return total;
}

void make_directory_command(const char* a) {
    char path[256];
    if (!sysop_words(a, path, nullptr)) return;
    tnc_printf("Zalozeni adresare: %i\r", pf_make_directory(path) ? 0 : -1);
    tnc_drain();
}

void list_directory_command(const char* a) {
    char mask[256];
    if (!sysop_words(a, mask, nullptr)) return;
    const uint32_t total = list_directory(mask);
    tnc_printf("Celkem: %liB\r", static_cast<long>(total));
    tnc_drain();
}

void copy_file_command(const char* a) {
    char source[256], destination[256];
    if (!sysop_words(a, source, &destination)) return;
    tnc_printf("Kopirovani souboru: %i\r", copy_file(source, destination));
    tnc_drain();
}

void watch_init() {
    for (WatchedFile& f : watched_files) {
        PfFindData found{};
        if (look_up(f.source, &found)) record_entry(f, found);
    }
}

void watch_step() {
    if (++watch_index >= watched_file_count) watch_index = 0;
    WatchedFile& f = watched_files[watch_index];
    PfFindData found{};
    if (!look_up(f.source, &found)) return;
    if (found.dos_time == f.time && found.dos_date == f.date && found.size == f.size) return;
    // A file that has just changed may still be being written.
    pf_delay_ms(watch_settle_ms);
    if (copy_file(f.source, f.destination) == copy_done) record_entry(f, found);
}

void watch_pass() {
    if (HlidaniSouboru > 0) watch_step();
}

void disk_reset() {
    for (int i = 0; i < watched_file_count; ++i)
        watched_files[i] = {watched_names[i].source, watched_names[i].destination, 0, 0, 0};
    watch_index = 0;
}
