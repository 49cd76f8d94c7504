#include "fuzz/fuzz_support.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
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

} // namespace

namespace fuzz {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

const char good_ini[] = "; fuzz station\n"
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
        if (ch != n) require(std::memcmp(&before[ch], &channel_info[ch], sizeof before[ch]) == 0,
                             "a status line changes only its own channel's record");
    }
    const ChannelInfo& info = channel_info[n];
    require(std::memchr(info.call, '\0', sizeof info.call) != nullptr, "the call stays inside its field");
    require(std::memchr(info.ssid, '\0', sizeof info.ssid) != nullptr, "the SSID stays inside its field");
    require(std::memchr(info.path, '\0', sizeof info.path) != nullptr, "the path stays inside its field");
    const bool freed = line.starts_with(not_connected_prefix);
    const bool same_station = std::strcmp(info.call, before[n].call) == 0 && std::strcmp(info.ssid, before[n].ssid) == 0;
    require(info.privilege == (same_station && !freed ? before[n].privilege : Privilege::user),
            "the sysop right stays with the station that was granted it");
}

} // namespace fuzz
