// meridan: the station on the Linux back end. The options configure the
// platform layer only; the station reads \FLEXNET\meridan.ini.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/station.h"
#include "platform/linux/linux_platform.h"

namespace {

constexpr int usage_error = 2;

const char usage_text[] =
    "usage: meridan [options]\n"
    "Runs the station from the current directory (drive C:), which holds\n"
    "FLEXNET\\meridan.ini.\n"
    "\n"
    "  --root DIR             host directory that is drive C: (default: .)\n"
    "  --drive L=DIR          maps drive letter L to DIR (repeatable; A: is the backup floppy)\n"
    "  --config FILE          the host file read as C:\\FLEXNET\\meridan.ini (read only\n"
    "                         to the station; default: the one in the drive)\n"
    "  --tnc SPEC             the TNC link (default: emulator):\n"
    "                           emulator[:PORT]  built-in emulated TNC; radio users telnet to\n"
    "                                            127.0.0.1:PORT (default 6300; 0 takes a free one;\n"
    "                                            \"radio users on\" names the address)\n"
    "                           tcp:HOST:PORT    a TNC's serial line behind a TCP port\n"
    "                           DEVICE[:BAUD]    a serial device, raw 8N1 (default 9600 baud)\n"
    "                           hostmode:DEVICE[:BAUD], hostmode:tcp:HOST:PORT\n"
    "                                            the same, the TNC driven in its host mode\n"
    "                           agw:HOST:PORT    a soft TNC's AGW interface (Direwolf)\n"
    "                           kiss:DEVICE[:BAUD], kiss:tcp:HOST:PORT\n"
    "                                            a KISS TNC (Direwolf's KISS port), the\n"
    "                                            AX.25 data link run by the station\n"
    "  --emulator-box CALL=PASSWORD  the built-in emulator offers a packet mailbox of that\n"
    "                         call, reachable through any node path (the station's box)\n"
    "  --emulator-box-mail DIR  the emulated box writes each mail it takes to a file in DIR\n"
    "  --com ADDR=DEV         host serial device behind the UART at I/O base ADDR (hex),\n"
    "                         e.g. 3F8=/dev/ttyS0; DEV 'sim' is a simulated sensor\n"
    "                         (defaults 3F8, 2F8, 3E8, 2E8 -> /dev/ttyS0..3)\n"
    "  --memory BYTES         heap budget behind the free-memory figure (default 64000,\n"
    "                         1000 to 66535)\n"
    "  --clock-start \"YYYY-MM-DD HH:MM:SS\"  the station clock starts at that local time\n"
    "  --clock-rate N         the station clock runs N times as fast (default 1,\n"
    "                         0.001 to 10000)\n"
    "  --status-http [HOST:]PORT  serves the sysop's read-only status page there\n"
    "                         (HOST 127.0.0.1 unless given; port 0 takes a free one)\n";
// Behind them, in the usage: the KISS link's options (kiss_options_help).
const char usage_end[] =
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "Exit status: 2 bad options, 120 configuration error, 200 TNC missing or\n"
    "restart requested, otherwise the station's exit code (0 after Alt-X or a\n"
    "signal).\n";

struct Options {
    std::string root = ".";
    std::string config;
    std::vector<std::pair<char, std::string>> drives;
    std::string tnc = "emulator";
    std::vector<std::pair<uint16_t, std::string>> com;
    uint32_t memory = 64000;
    std::string clock_start;
    double clock_rate = 1;
    std::string emulator_box, emulator_box_mail;
    std::string status_http;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "meridan: %s\n", message.c_str());
    return false;
}

bool parse_drive(const std::string& value, Options* o) {
    if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return fail("--drive wants L=DIR, got '" + value + "'");
    o->drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))), value.substr(2));
    return true;
}

// The limits of the values are the platform's to check and report; a number
// too large for its type is taken as the type's largest, which the platform
// then refuses with its own limits.
template <typename Unsigned>
bool parse_unsigned(const std::string& text, int base, const char* what, Unsigned* out) {
    // strtoul would also take blanks and a sign, and wrap a negative number.
    const bool digit_first = !text.empty() && std::isxdigit(static_cast<unsigned char>(text[0]));
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base); // too large: ULONG_MAX
    if (!digit_first || *end != '\0') return fail(std::string(what) + ": '" + text + "' is not a number");
    *out = static_cast<Unsigned>(std::min<unsigned long>(v, std::numeric_limits<Unsigned>::max()));
    return true;
}

bool parse_com(const std::string& value, Options* o) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
        return fail("--com wants ADDR=DEV, got '" + value + "'");
    uint16_t base = 0;
    if (!parse_unsigned(value.substr(0, eq), 16, "--com: the I/O address", &base)) return false;
    o->com.emplace_back(base, value.substr(eq + 1));
    return true;
}

bool parse_real(const std::string& text, const char* what, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return fail(std::string(what) + ": '" + text + "' is not a number");
    *out = v; // too large or too small: infinity or next to 0, which the platform refuses
    return true;
}

bool kiss_option(const std::string& name, const std::string& value) {
    std::string error;
    return linux_platform::tnc_kiss_option(name, value, &error) || fail(error);
}

// Returns -1 to go on, otherwise the exit status.
int parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage_text, stdout);
            std::fputs(linux_platform::kiss_options_help, stdout);
            std::fputs(usage_end, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("meridan %s\n", MERIDAN_VERSION);
            return 0;
        }
        std::string name = arg, value;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos && arg.compare(0, 8, "--drive=") != 0 &&
            arg.compare(0, 6, "--com=") != 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (arg == "--root" || arg == "--config" || arg == "--drive" || arg == "--tnc" || arg == "--com" ||
                   arg == "--memory" || arg == "--clock-start" || arg == "--clock-rate" || arg == "--emulator-box" ||
                   arg == "--emulator-box-mail" || arg == "--status-http" ||
                   linux_platform::tnc_kiss_option_known(arg)) {
            if (i + 1 >= argc) {
                fail(arg + " needs a value");
                return usage_error;
            }
            value = argv[++i];
        } else {
            fail("unknown option '" + arg + "' (see --help)");
            return usage_error;
        }
        bool ok = true;
        if (name == "--root")
            o->root = value;
        else if (name == "--config")
            o->config = value;
        else if (name == "--drive")
            ok = parse_drive(value, o);
        else if (name == "--tnc")
            o->tnc = value;
        else if (name == "--com")
            ok = parse_com(value, o);
        else if (name == "--memory")
            ok = parse_unsigned(value, 10, "--memory", &o->memory);
        else if (name == "--clock-start")
            o->clock_start = value;
        else if (name == "--clock-rate")
            ok = parse_real(value, "--clock-rate", &o->clock_rate);
        else if (name == "--emulator-box")
            o->emulator_box = value;
        else if (name == "--emulator-box-mail")
            o->emulator_box_mail = value;
        else if (name == "--status-http")
            o->status_http = value;
        else if (linux_platform::tnc_kiss_option_known(name))
            ok = kiss_option(name, value);
        else
            ok = fail("unknown option '" + name + "' (see --help)");
        if (!ok) return usage_error;
    }
    return -1;
}

void report_emulator_users(const std::string& address) {
    std::printf("meridan: radio users on %s\n", address.c_str());
    std::fflush(stdout);
}

bool set_up_platform(const Options& o) {
    std::string error;
    bool ok =
        linux_platform::files_init(o.root, o.drives, &error) &&
        (o.config.empty() || linux_platform::config_file_init(o.config, &error)) &&
        linux_platform::clock_init(o.clock_start, o.clock_rate, &error) &&
        linux_platform::memory_init(o.memory, &error) &&
        (o.emulator_box.empty() || linux_platform::emulator_box_init(o.emulator_box, o.emulator_box_mail, &error)) &&
        linux_platform::tnc_link_init(o.tnc, &error);
    linux_platform::tnc_link_on_emulator_open(report_emulator_users);
    for (const auto& [base, device] : o.com) ok = ok && linux_platform::uart_map(base, device, &error);
    std::string bound;
    ok = ok && (o.status_http.empty() || linux_platform::status_http_init(o.status_http, &bound, &error));
    if (!ok) return fail(error);
    if (!bound.empty()) {
        std::printf("meridan: status page on http://%s/\n", bound.c_str());
        std::fflush(stdout);
    }
    linux_platform::terminal_init();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parse_options(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (!set_up_platform(options)) return usage_error;
    const int status = station_main();
    linux_platform::shutdown();
    return status;
}
