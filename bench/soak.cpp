// A soak: the station on the built-in emulator with its box and simulated
// sensor, a sysop and seven users typing random command lines of every
// service while the clock runs fast, so that alarms, talk messages, events,
// greetings and mail through the box all take their turns. It reports the
// commands answered, the station's resident memory and its free-memory
// figure at start and end, the mails the box took, and whether a SIGTERM
// and a restart at the end lose anything: the records saved at the
// SIGTERM must equal those of a save made just before, and those a
// restarted station saves.
//
//   build/bench/bench_soak [station-minutes] [clock-rate]
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int user_count = 8; // user 0 is the sysop
constexpr const char* sysop_password = "ABCDEFGHIJKLMNOP";
constexpr const char* box_password = "SOAK-BOX-PASSWORD";

// What users type: every service, good and bad forms.
const std::vector<std::string> user_lines = {
    "svatek",
    "sv pavel",
    "sv 24.12.",
    "kal",
    "kal d 24.12.2026",
    "kal roz 1.1.2000 24.12.2026",
    "kal st 5.5.1960",
    "kal ci",
    "cal 1+2*3^2",
    "cal x=sin(30)~4",
    "cal ans%3",
    "cal (((",
    "lo",
    "lo 1 2 3 4 5",
    "tre",
    "tre 500",
    "tep",
    "tep ?",
    "t CZ1U3 ahoj",
    "t",
    "t z 5",
    "bud 10 15 kafe",
    "bud",
    "bud z",
    "mem",
    "users",
    "help",
    "h cal",
    "echo hi",
    "au",
    "xyz",
    "kal nas 1.1.2000",
    "ud",
    "pos",
};
const std::vector<std::string> sysop_lines = {
    "pos CZ1U1 svatek",
    "pos @%0603123456 tep",
    "pos @petr@example.org kal",
    "pos",
    "ud 10 20 CZ1U2 teplota",
    "ud",
    "adr",
    "adr nova 4.11. 9.5. CZ1U4",
    "b",
    "box 0 0 2 54 12",
    "tep !",
    "lo",
    "tre",
    "mem",
    "users",
    "t CZ1U5 ahoj",
};

long status_kib(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return 0;
}

int files_in(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// The records of a data file: everything behind its three header lines.
std::string records_of(const std::string& file) {
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = file.find('\n', at + 1);
    return at == std::string::npos ? "" : file.substr(at + 1);
}

bool log_in(e2e::Client& user, int port, const std::string& call) {
    return user.connect_to(port, 10) && user.send(call + "\r\n") && user.read_until("\"Quit\" konec", 10);
}

// The command and its answer up to the prompt; false when none came.
bool ask(e2e::Client& user, const std::string& line, double seconds = 10) {
    user.received().clear();
    user.send(line + "\r\n");
    return user.read_until("->\r\n", seconds);
}

bool sysop_log_in(e2e::Client& sysop) {
    if (!ask(sysop, "sys")) return false;
    const std::string& got = sysop.received();
    const size_t at = got.rfind("CZ0MER ");
    if (at == std::string::npos) return false;
    std::istringstream positions(got.substr(at + 7));
    std::string answer;
    for (int k = 0, p = 0; k < 5 && positions >> p; ++k) answer += sysop_password[p - 1];
    return ask(sysop, "sys x" + answer + "y") && sysop.received().find("S->") != std::string::npos;
}

// The free-memory figure of the "mem" answer, -1 when none came.
long free_figure(e2e::Client& user) {
    if (!ask(user, "mem")) return -1;
    const size_t at = user.received().find("zbyva ");
    return at == std::string::npos ? -1 : std::atol(user.received().c_str() + at + 6);
}

} // namespace

int main(int argc, char** argv) {
    const double station_minutes = argc > 1 ? std::atof(argv[1]) : 10;
    const double rate = argc > 2 ? std::atof(argv[2]) : 60;
    const std::string ini = std::string("MyCall CZ0MER\nMyPwd ") + sysop_password +
                            "\nSecretCall CZ0SEC\nNode1Call CZ0NOD\nBoxUserCall CZ0MER\nConn1Box CZ0BOX\n"
                            "Conn1Path CZ0NOD\nConn1Password " +
                            box_password + "\nGate1 GATE@EXAMPLE.ORG\nCidloCOM 3F8\n";
    const std::string dir = e2e::station_dir(ini);
    const std::string data = dir + "/FLEXNET/meridan.dat";
    const std::string mail_dir = e2e::make_temp_dir();
    const std::vector<std::string> args = {MERIDAN_BIN,
                                           "--tnc",
                                           "emulator:0",
                                           "--emulator-box",
                                           std::string("CZ0BOX=") + box_password,
                                           "--emulator-box-mail",
                                           mail_dir,
                                           "--com",
                                           "3F8=sim",
                                           "--clock-start",
                                           "2026-11-04 09:55:00",
                                           "--clock-rate",
                                           std::to_string(rate)};
    auto station = std::make_unique<e2e::Process>(args, dir);
    if (!station->wait_output("Hlavni program, konec Alt-X", 10)) {
        std::fprintf(stderr, "the station did not start\n%s", station->output().c_str());
        return 1;
    }
    const int port = e2e::emulator_users_port(*station);
    std::vector<std::unique_ptr<e2e::Client>> users;
    for (int i = 0; i < user_count; ++i) {
        users.push_back(std::make_unique<e2e::Client>());
        if (!log_in(*users.back(), port, "CZ1U" + std::to_string(i))) {
            std::fprintf(stderr, "user %d cannot log in\n", i);
            return 1;
        }
    }
    if (!sysop_log_in(*users[0])) {
        std::fprintf(stderr, "the sysop login failed: %s\n", users[0]->received().c_str());
        return 1;
    }
    const long rss_start = status_kib(station->pid(), "VmRSS:");
    const long free_start = free_figure(*users[1]);

    std::atomic<long> answered{0}, unanswered{0};
    const auto end = Clock::now() + std::chrono::duration<double>(station_minutes * 60 / rate);
    std::vector<std::thread> typists;
    for (int i = 0; i < user_count; ++i) {
        typists.emplace_back([&, i] {
            std::mt19937 pick(static_cast<unsigned>(i) * 7919u + 1);
            const std::vector<std::string>& lines = i == 0 ? sysop_lines : user_lines;
            while (Clock::now() < end) {
                if (ask(*users[static_cast<size_t>(i)], lines[pick() % lines.size()]))
                    ++answered;
                else
                    ++unanswered;
            }
        });
    }
    for (std::thread& t : typists) t.join();

    // The box takes what is still queued; then a save just before the end,
    // and the end's own save.
    for (int i = 0;
         i < 100 && ask(*users[0], "pos") && users[0]->received().find("zadne odchozi maily") == std::string::npos; ++i)
        ::usleep(100000);
    const long free_end = free_figure(*users[1]);
    const long rss_end = status_kib(station->pid(), "VmRSS:");
    ask(*users[0], "ul");
    const std::string before = e2e::read_file(data);
    users.clear();
    station->signal(SIGTERM);
    const int status = station->wait_exit(5);
    const std::string at_end = e2e::read_file(data);
    // A restarted station loads what was saved and saves it again; its
    // free-memory figure with that state shows what a long run lost.
    station = std::make_unique<e2e::Process>(args, dir);
    station->wait_output("Hlavni program, konec Alt-X", 10);
    long free_restarted = -1;
    {
        e2e::Client user;
        if (log_in(user, port, "CZ1U1")) free_restarted = free_figure(user);
    }
    station->signal(SIGTERM);
    station->wait_exit(5);
    const std::string restarted = e2e::read_file(data);

    std::printf("%.0f station minutes at %.0fx, %d users (one sysop)\n", station_minutes, rate, user_count);
    std::printf("commands answered %ld, unanswered %ld\n", answered.load(), unanswered.load());
    std::printf("resident memory %ld KiB at start, %ld KiB at end\n", rss_start, rss_end);
    std::printf("free-memory figure %ld at start, %ld at end (drift %ld); %ld after a restart with the saved state\n",
                free_start, free_end, free_end - free_start, free_restarted);
    std::printf("mails taken by the box %d\n", files_in(mail_dir));
    std::printf("end status %d; records at SIGTERM %s the save before it, restart %s them (%zu bytes of records)\n",
                status, records_of(at_end) == records_of(before) ? "equal" : "DIFFER FROM",
                records_of(restarted) == records_of(at_end) ? "keeps" : "CHANGES", records_of(at_end).size());
    return 0;
}
