// The station with eight connected users, on each kind of TNC link: the CPU
// share while the users type nothing, the bytes the TNC's line carries per
// idle second, and then every user typing lines and waiting for each
// answer: the time from a line to the end of its answer, and the lines
// that got no answer. The links: the built-in emulator, and the tncemu
// program in terminal mode over TCP, in host mode over TCP, in host mode
// over a pty driven as a 9600-baud serial line (a pty does not slow down to
// the rate, so only the driver's timing follows it), and as a soft TNC's
// AGW interface; and a KISS TNC on a pty ("kiss"), played by the benchmark
// with eight AX.25 users of its own (tests/e2e/kiss_peer.h), the station
// running the data link: its idle figures are also given as the frames a
// minute the station sends at rest (T3 polls and beacons).
//
//   build/bench/bench_idle_latency [idle-seconds] [lines-per-user] [emulator|tcp|hostmode-tcp|hostmode-pty|agw|kiss
//   ...]
//                                  [watch] [messages=N]
//
// With "watch" the station also watches its nine files (all present) for
// the backup drive and reads the simulated temperature sensor once a
// minute; with "messages=N" it starts with N talk messages for an absent
// station in its data file, which every pass looks through.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>

#include "tests/e2e/kiss_peer.h"
#include "tests/e2e/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int user_count = 8;
constexpr double answer_wait_seconds = 3;

std::vector<std::string> stat_fields(int pid) {
    const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    size_t p = close + 2;
    while (p < stat.size()) {
        const size_t space = stat.find(' ', p);
        fields.push_back(stat.substr(p, space - p));
        if (space == std::string::npos) break;
        p = space + 1;
    }
    return fields;
}

double cpu_seconds(int pid) {
    // After the name: state is field 0, utime 11, stime 12 (in clock ticks).
    const std::vector<std::string> fields = stat_fields(pid);
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

long status_kib(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return 0;
}

// Bytes a process has read and written through system calls.
long long io_bytes(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    long long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("rchar:", 0) == 0 || line.rfind("wchar:", 0) == 0) total += std::atoll(line.c_str() + 6);
    return total;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

struct Figures {
    bool ok = false;
    double idle_cpu_percent = 0, idle_seconds = 0;
    double wire_bytes_per_second = -1; // -1: no line (the built-in emulator)
    std::vector<double> replies_ms;
    int typed = 0, lost = 0;
    double first_prompt_ms = 0;
    long resident_kib = 0;
    double frames_per_minute = -1; // -1: the TNC keeps the data link
};

struct Load {
    bool watching = false;
    int stored_messages = 0;
};

// The station's directory and its program arguments behind the link.
std::string prepare_station(const Load& load, std::vector<std::string>* args) {
    const std::string dir =
        e2e::station_dir(std::string(e2e::station_ini) + (load.watching ? "CidloCOM 3F8\nHlidaniSouboru 1\n" : ""));
    if (load.stored_messages > 0) {
        std::string data = "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n";
        for (int i = 0; i < load.stored_messages; ++i) data += "58\r\n1 1 10 0 0\r\nCZ1ABC\r\nCZ9ABS\r\nWaiting\r\n";
        e2e::write_file(dir + "/FLEXNET/meridan.dat", data + "123\r\n\r\n");
    }
    if (load.watching) {
        const std::string backup = e2e::make_temp_dir();
        ::mkdir((backup + "/FLEXNET").c_str(), 0755);
        for (const char* name : {"A", "B", "C", "FLEXNET", "H", "I", "L", "S"})
            e2e::write_file(dir + "/FLEXNET/" + name + ".FPR", "parameters");
        args->insert(args->end(), {"--com", "3F8=sim", "--drive", "A=" + backup});
    }
    return dir;
}

bool run(const std::string& kind, const Load& load, double idle_seconds, int lines_per_user, Figures* f) {
    std::vector<std::string> extra_args;
    const std::string dir = prepare_station(load, &extra_args);
    e2e::Emulator tnc;
    std::string link;
    int users_port = 0;
    if (kind == "emulator") {
        link = "emulator:0";
    } else if (kind == "hostmode-pty") {
        const std::string tnc_dir = e2e::make_temp_dir();
        tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", tnc_dir + "/tnc"}, tnc_dir);
        link = "hostmode:" + tnc_dir + "/tnc:9600";
        users_port = tnc.users_port;
    } else if (kind == "agw") {
        tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0", "--agw"}, e2e::make_temp_dir());
        link = "agw:127.0.0.1:" + std::to_string(tnc.tnc_port);
        users_port = tnc.users_port;
    } else {
        tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
        link = (kind == "tcp" ? "tcp:127.0.0.1:" : "hostmode:tcp:127.0.0.1:") + std::to_string(tnc.tnc_port);
        users_port = tnc.users_port;
    }
    if (kind != "emulator" && users_port == 0) {
        std::fprintf(stderr, "%s: tncemu did not start\n", kind.c_str());
        return false;
    }
    const auto started = Clock::now();
    std::vector<std::string> args = {MERIDAN_BIN, "--tnc", link};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    e2e::Process station(args, dir);
    // The connect text users must see is set by the station's TNC set-up.
    if (!station.wait_output("Hlavni program, konec Alt-X", 10)) {
        std::fprintf(stderr, "%s: station did not start\n%s", kind.c_str(), station.output().c_str());
        return false;
    }
    if (kind == "emulator") users_port = e2e::emulator_users_port(station);
    std::vector<std::unique_ptr<e2e::Client>> users;
    for (int i = 0; i < user_count; ++i) {
        users.push_back(std::make_unique<e2e::Client>());
        e2e::Client& u = *users.back();
        if (!u.connect_to(users_port, 10)) {
            std::fprintf(stderr, "%s: user %d cannot connect\n", kind.c_str(), i);
            return false;
        }
        u.send("CZ1U" + std::to_string(i) + "\r\n");
        if (!u.read_until("\"Quit\" konec", 10)) {
            std::fprintf(stderr, "%s: user %d got no connect text\n", kind.c_str(), i);
            return false;
        }
        if (i == 0) {
            u.send("e x\r\n");
            u.read_until("->", 10);
            f->first_prompt_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
    }

    // A second for the log-ins' traffic to pass (a host-mode driver polls
    // briskly for a while after anything happened), then the station at rest.
    users[0]->read_until("\x01never\x01", 1);
    const int tnc_pid = tnc.process ? tnc.process->pid() : -1;
    const double cpu_before = cpu_seconds(station.pid());
    const long long wire_before = tnc_pid > 0 ? io_bytes(tnc_pid) : 0;
    const auto idle_start = Clock::now();
    // The measurement interval: the users stay silent, the station keeps polling.
    users[0]->read_until("\x01never\x01", idle_seconds);
    f->idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
    f->idle_cpu_percent = (cpu_seconds(station.pid()) - cpu_before) / f->idle_seconds * 100;
    if (tnc_pid > 0) f->wire_bytes_per_second = static_cast<double>(io_bytes(tnc_pid) - wire_before) / f->idle_seconds;

    // Every user types a line, waits for its answer, and types the next.
    std::mutex lock;
    std::vector<std::thread> typists;
    for (int i = 0; i < user_count; ++i) {
        typists.emplace_back([&, i] {
            e2e::Client& u = *users[static_cast<size_t>(i)];
            std::vector<double> mine;
            int lost = 0;
            for (int k = 0; k < lines_per_user; ++k) {
                u.received().clear();
                const std::string word = "u" + std::to_string(i) + "w" + std::to_string(k);
                const auto sent = Clock::now();
                u.send("echo " + word + "\r\n");
                if (u.read_until(word + "\r\n\r\n->\r\n", answer_wait_seconds))
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                else
                    ++lost;
            }
            std::lock_guard guard(lock);
            f->replies_ms.insert(f->replies_ms.end(), mine.begin(), mine.end());
            f->lost += lost;
            f->typed += lines_per_user;
        });
    }
    for (std::thread& t : typists) t.join();
    f->resident_kib = status_kib(station.pid(), "VmRSS:");
    station.signal(SIGTERM);
    station.wait_exit(5);
    f->ok = true;
    return true;
}

// The station on a KISS TNC that the benchmark plays on a pty, with eight
// AX.25 users of its own: the same figures, the users' lines typed in turn.
bool run_kiss(const Load& load, double idle_seconds, int lines_per_user, Figures* f) {
    std::vector<std::string> args;
    const std::string dir = prepare_station(load, &args);
    int master = -1, slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::vector<std::string> calls;
    for (int i = 0; i < user_count; ++i) calls.push_back("CZ1U" + std::to_string(i));
    // The users' acknowledgements come at once, as from a fast channel.
    e2e::KissPeer peer(master, calls, ax25::AirTiming{9600, 0, 0, 0});
    const auto started = Clock::now();
    args.insert(args.begin(), {MERIDAN_BIN, "--tnc", std::string("kiss:") + name + ":9600", "--kiss-air-baud", "9600",
                               "--kiss-txdelay", "0", "--kiss-txtail", "0", "--kiss-full-duplex", "1"});
    e2e::Process station(args, dir);
    if (!station.wait_output("Hlavni program, konec Alt-X", 10)) {
        std::fprintf(stderr, "kiss: station did not start\n%s", station.output().c_str());
        return false;
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        peer.connect("CZ0MER", {}, i);
        if (!peer.serve_until([&] { return peer.data_for[i].find("\"Quit\" konec") != std::string::npos; }, 10)) {
            std::fprintf(stderr, "kiss: user %zu got no connect text\n", i);
            return false;
        }
        if (i == 0) {
            peer.send("CZ0MER", "e x\r", 0);
            peer.serve_until([&] { return peer.data_for[0].find("->") != std::string::npos; }, 10);
            f->first_prompt_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
    }
    peer.serve(2); // the log-ins' acknowledgements
    const double cpu_before = cpu_seconds(station.pid());
    const size_t bytes_before = peer.line_bytes, frames_before = peer.frames.size();
    const auto idle_start = Clock::now();
    peer.serve(idle_seconds);
    f->idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
    f->idle_cpu_percent = (cpu_seconds(station.pid()) - cpu_before) / f->idle_seconds * 100;
    f->wire_bytes_per_second = static_cast<double>(peer.line_bytes - bytes_before) / f->idle_seconds;
    f->frames_per_minute = static_cast<double>(peer.frames.size() - frames_before) / f->idle_seconds * 60;

    for (int k = 0; k < lines_per_user; ++k) {
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string word = "u" + std::to_string(i) + "w" + std::to_string(k);
            peer.data_for[i].clear();
            const auto sent = Clock::now();
            peer.send("CZ0MER", "echo " + word + "\r", i);
            if (peer.serve_until([&] { return peer.data_for[i].find(word + "\r\r->\r") != std::string::npos; },
                                 answer_wait_seconds))
                f->replies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            else
                ++f->lost;
            ++f->typed;
        }
    }
    f->resident_kib = status_kib(station.pid(), "VmRSS:");
    station.signal(SIGTERM);
    station.wait_exit(5);
    ::close(master);
    ::close(slave);
    f->ok = true;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double idle_seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const int lines_per_user = argc > 2 ? std::atoi(argv[2]) : 625;
    std::vector<std::string> kinds;
    Load load;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "watch")
            load.watching = true;
        else if (arg.rfind("messages=", 0) == 0)
            load.stored_messages = std::atoi(arg.c_str() + 9);
        else
            kinds.push_back(arg);
    }
    if (kinds.empty()) kinds = {"emulator", "tcp", "hostmode-tcp", "hostmode-pty", "agw", "kiss"};

    std::printf("%d users; idle %.0f s; then each types %d lines, waiting for each answer (%.0f s at most)\n",
                user_count, idle_seconds, lines_per_user, answer_wait_seconds);
    std::printf("%-13s %10s %12s %12s %12s %12s %12s %9s\n", "link", "idle CPU %", "wire B/s idle", "reply med ms",
                "reply p95 ms", "lost/typed", "1st answer ms", "RSS KiB");
    int status = 0;
    for (const std::string& kind : kinds) {
        Figures f;
        const bool ran = kind == "kiss" ? run_kiss(load, idle_seconds, lines_per_user, &f)
                                        : run(kind, load, idle_seconds, lines_per_user, &f);
        if (!ran) {
            status = 1;
            continue;
        }
        char wire[32] = "-";
        if (f.wire_bytes_per_second >= 0) std::snprintf(wire, sizeof wire, "%.0f", f.wire_bytes_per_second);
        std::printf("%-13s %10.3f %12s %12.2f %12.2f %7d/%-5d %12.1f %9ld\n", kind.c_str(), f.idle_cpu_percent, wire,
                    percentile(f.replies_ms, 0.5), percentile(f.replies_ms, 0.95), f.lost, f.typed, f.first_prompt_ms,
                    f.resident_kib);
        if (f.frames_per_minute >= 0)
            std::printf("%-13s %.1f frames a minute from the station at rest\n", "", f.frames_per_minute);
        std::fflush(stdout);
    }
    return status;
}
