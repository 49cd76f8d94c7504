#include "fuzz/fuzz_support.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/data_file.h"
#include "core/station.h"
#include "mail/address_book.h"
#include "mail/events.h"
#include "mail/mail_queue.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "services/alarms.h"
#include "services/talk.h"
#include "tnc/channels.h"

// The sanitizers' reports end in abort(), so that the handler below runs for
// them too (otherwise they leave with _exit).
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

// The fake drives' temporary directory. The fake back end removes it at
// exit, which an abort skips: a broken property, an uncaught fake::TncHang
// or a sanitizer's report would leave one directory behind per finding.
std::string drives_root;
struct sigaction before_abort; // the fuzzer's handler (it saves the input), or the default

extern "C" void remove_drives_on_abort(int signal_number) {
    std::error_code ignored;
    std::filesystem::remove_all(drives_root, ignored);
    sigaction(SIGABRT, &before_abort, nullptr);
    raise(signal_number); // handled as before once this handler returns
}

// Installed at the first input, after the fuzzer has set its own handlers.
void remove_drives_at_abort() {
    if (!drives_root.empty()) return;
    drives_root = std::filesystem::path(fake::drive_dir('C')).parent_path().string();
    struct sigaction action {};
    action.sa_handler = remove_drives_on_abort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &before_abort);
}

// One record as the lists in memory hold it, or as the file gave it back.
struct Record {
    uint16_t tag;
    std::vector<int> numbers;
    std::vector<std::string> strings;
    bool operator==(const Record&) const = default;
};

std::vector<Record> records_read;

void collect(const DataRecord& r) {
    for (const RecordKind& kind : data_file_record_kinds()) {
        if (kind.tag != r.tag) continue;
        Record record{r.tag, {}, {}};
        for (int i = 0; i < kind.number_count; ++i) record.numbers.push_back(r.numbers[i]);
        for (int i = 0; i < kind.string_count; ++i) record.strings.emplace_back(r.strings[i]);
        records_read.push_back(record);
    }
}

// The tags of the data file's records (its format, fixed by the files stations hold).
constexpr uint16_t address_tag = 91, event_tag = 139, alarm_tag = 83, mail_tag = 214, talk_tag = 58;

std::vector<Record> records_in_memory() {
    std::vector<Record> held;
    for (const AddressEntry* e = address_book; e != nullptr; e = e->next) {
        if (e->nameday_day != 0 || e->birthday_day != 0)
            held.push_back(
                {address_tag, {e->nameday_day, e->nameday_month, e->birthday_day, e->birthday_month}, {e->call}});
    }
    for (const ScheduledEvent* e = scheduled_events; e != nullptr; e = e->next)
        held.push_back({event_tag, {e->hour, e->minute}, {e->address->call, e->command}});
    for (const Alarm* a = alarms; a != nullptr; a = a->next)
        held.push_back({alarm_tag, {a->hour, a->minute}, {a->call, a->path, a->text}});
    for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next)
        held.push_back({mail_tag, {}, {m->address->call, m->command}});
    for (const TalkMessage* m = talk_messages; m != nullptr; m = m->next)
        held.push_back(
            {talk_tag, {m->day, m->month, m->hour, m->minute, m->second}, {m->sender, m->addressee, m->text}});
    return held;
}

void show(const char* where, const std::vector<Record>& records) {
    std::fprintf(stderr, "%s: %zu records\n", where, records.size());
    for (const Record& r : records) {
        std::fprintf(stderr, "  %u", unsigned{r.tag});
        for (const int n : r.numbers) std::fprintf(stderr, " %d", n);
        for (const std::string& t : r.strings) std::fprintf(stderr, " \"%s\"(%zu)", t.c_str(), t.size());
        std::fprintf(stderr, "\n");
    }
}

std::vector<Record> of_tag(const std::vector<Record>& records, uint16_t tag) {
    std::vector<Record> picked;
    for (const Record& r : records)
        if (r.tag == tag) picked.push_back(r);
    return picked;
}

} // namespace

namespace fuzz {

void check_saved_lists(std::string_view file) {
    constexpr const char* check_path = "\\FLEXNET\\CHECK.DAT";
    write_file(check_path, file);
    const int handle = pf_file_open(check_path, PfOpenMode::read_text);
    require(handle >= 0, "the saved file can be read");
    records_read.clear();
    data_read_file(handle, collect);
    pf_file_close(handle);
    pf_file_delete(check_path);
    const std::vector<Record> held = records_in_memory();
    for (const uint16_t tag : {address_tag, event_tag, alarm_tag, mail_tag, talk_tag}) {
        const bool same = of_tag(records_read, tag) == of_tag(held, tag);
        if (!same) {
            show("in the file", of_tag(records_read, tag));
            show("in memory", of_tag(held, tag));
        }
        require(same, "the saved file holds the lists in memory, in order");
    }
    require(records_read.size() == held.size(), "the saved file holds no other record");
}

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

const char good_ini[] =
    "; fuzz station\n"
    "MyCall CZ0MER\n"
    "MyPwd ABCDEFGHIJKLMNOP\n"
    "SecretCall CZ0SEC\n"
    "Node1Call CZ0NOD\n";

void fresh_station() {
    fake::reset();
    remove_drives_at_abort();
    station_reset();
}

void write_file(const char* dos_path, std::string_view bytes) {
    pf_make_directory("\\FLEXNET"); // fails harmlessly when it exists
    const int handle = pf_file_open(dos_path, PfOpenMode::write_binary);
    require(handle >= 0, "the fake drive takes a new file");
    const long written = pf_file_write(handle, bytes.data(), bytes.size());
    require(written == static_cast<long>(bytes.size()), "the fake drive takes the whole file");
    require(pf_file_close(handle), "the fake drive closes the new file");
}

std::string read_file(const char* dos_path) {
    std::string bytes;
    const int handle = pf_file_open(dos_path, PfOpenMode::read_binary);
    if (handle < 0) return bytes;
    char block[4096];
    for (long n; (n = pf_file_read(handle, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
    pf_file_close(handle);
    return bytes;
}

void check_status_line(uint16_t n, std::string_view text) {
    const std::string line(text);
    ChannelInfo before[channel_count];
    std::memcpy(before, channel_info, sizeof before);
    channel_parse_status(n, line.c_str());
    for (uint16_t ch = 0; ch < channel_count; ++ch) {
        if (ch != n)
            require(std::memcmp(&before[ch], &channel_info[ch], sizeof before[ch]) == 0,
                    "a status line changes only its own channel's record");
    }
    const ChannelInfo& info = channel_info[n];
    require(std::memchr(info.call, '\0', sizeof info.call) != nullptr, "the call stays inside its field");
    require(std::memchr(info.ssid, '\0', sizeof info.ssid) != nullptr, "the SSID stays inside its field");
    require(std::memchr(info.path, '\0', sizeof info.path) != nullptr, "the path stays inside its field");
    const bool freed = line.starts_with(not_connected_prefix);
    const bool same_station =
        std::strcmp(info.call, before[n].call) == 0 && std::strcmp(info.ssid, before[n].ssid) == 0;
    require(info.privilege == (same_station && !freed ? before[n].privilege : Privilege::user),
            "the sysop right stays with the station that was granted it");
}

} // namespace fuzz
