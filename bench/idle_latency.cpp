// The station with eight connected users: the CPU share while they type
// nothing, and the time from a user's line to the end of the station's
// answer. The TNC is the built-in emulator, or with "tcp" the tncemu program
// over TCP, as a TNC behind a serial server would be. With "watch" the
// station also watches its nine files (all present) for the backup drive
// and reads the simulated temperature sensor once a minute.
//
//   build/bench/bench_idle_latency [idle-seconds] [replies] [emulator|tcp] [watch|plain] [stored-messages]
//
// With stored-messages the station starts with that many talk messages for
// an absent station in its data file, which every pass looks through.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace {

double cpu_seconds(int pid) {
    const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t p = close + 2;
    while (p < stat.size()) {
        const size_t space = stat.find(' ', p);
        fields.push_back(stat.substr(p, space - p));
        if (space == std::string::npos) break;
        p = space + 1;
    }
    // After the name: state is field 0, utime 11, stime 12 (in clock ticks).
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

long resident_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    const double idle_seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const int replies = argc > 2 ? std::atoi(argv[2]) : 200;
    using Clock = std::chrono::steady_clock;

    const bool over_tcp = argc > 3 && std::string(argv[3]) == "tcp";
    const bool watching = argc > 4 && std::string(argv[4]) == "watch";
    const std::string dir =
        e2e::station_dir(std::string(e2e::station_ini) + (watching ? "CidloCOM 3F8\nHlidaniSouboru 1\n" : ""));
    const int stored_messages = argc > 5 ? std::atoi(argv[5]) : 0;
    if (stored_messages > 0) {
        std::string data = "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n";
        for (int i = 0; i < stored_messages; ++i) data += "58\r\n1 1 10 0 0\r\nCZ1ABC\r\nCZ9ABS\r\nWaiting\r\n";
        e2e::write_file(dir + "/FLEXNET/meridan.dat", data + "123\r\n\r\n");
    }
    std::vector<std::string> station_args = {MERIDAN_BIN, "--tnc"};
    e2e::Emulator tnc;
    int port = 0;
    std::string link;
    if (over_tcp) {
        tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
        if (tnc.tnc_port == 0) {
            std::fprintf(stderr, "tncemu did not start\n");
            return 1;
        }
        port = tnc.users_port;
        link = "tcp:127.0.0.1:" + std::to_string(tnc.tnc_port);
    } else {
        port = e2e::free_tcp_port();
        link = "emulator:" + std::to_string(port);
    }
    station_args.push_back(link);
    if (watching) {
        const std::string backup = e2e::make_temp_dir();
        ::mkdir((backup + "/FLEXNET").c_str(), 0755);
        for (const char* name : {"A", "B", "C", "FLEXNET", "H", "I", "L", "S"})
            e2e::write_file(dir + "/FLEXNET/" + name + ".FPR", "parameters");
        station_args.insert(station_args.end(), {"--com", "3F8=sim", "--drive", "A=" + backup});
    }
    const auto started = Clock::now();
    e2e::Process station(station_args, dir);
    // The connect text users must see is set by the station's TNC set-up.
    if (!station.wait_output("Hlavni program, konec Alt-X", 10)) {
        std::fprintf(stderr, "station did not start\n%s", station.output().c_str());
        return 1;
    }

    std::vector<std::unique_ptr<e2e::Client>> users;
    double first_prompt_ms = 0;
    for (int i = 0; i < 8; ++i) {
        users.push_back(std::make_unique<e2e::Client>());
        e2e::Client& u = *users.back();
        if (!u.connect_to(port, 10)) {
            std::fprintf(stderr, "user %d cannot connect\n%s", i, station.output().c_str());
            return 1;
        }
        u.send("CZ1U" + std::to_string(i) + "\r\n");
        if (!u.read_until("\"Quit\" konec", 10)) {
            std::fprintf(stderr, "user %d got no connect text\n", i);
            return 1;
        }
        if (i == 0) {
            u.send("e x\r\n");
            u.read_until("->", 10);
            first_prompt_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
    }

    const double cpu_before = cpu_seconds(station.pid());
    const auto idle_start = Clock::now();
    // The measurement interval: the users stay silent, the station keeps polling.
    users[0]->read_until("\x01never\x01", idle_seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double cpu_share = (cpu_seconds(station.pid()) - cpu_before) / wall * 100;

    std::vector<double> latencies;
    e2e::Client& u = *users[3];
    for (int i = 0; i < replies; ++i) {
        u.received().clear();
        const std::string word = "w" + std::to_string(i);
        const auto sent = Clock::now();
        u.send("echo " + word + "\r\n");
        if (!u.read_until(word + "\r\n\r\n->\r\n", 5)) {
            std::fprintf(stderr, "reply %d missing: %s\n", i, u.received().c_str());
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }

    std::printf("TNC: %s%s\n", over_tcp ? "tncemu over TCP" : "built-in emulator",
                watching ? ", watching the nine files and reading the sensor" : "");
    std::printf("idle CPU share, 8 silent users, %.1f s: %.2f %% of one core\n", wall, cpu_share);
    std::printf("reply latency over %d replies: median %.2f ms, 95th percentile %.2f ms\n", replies,
                percentile(latencies, 0.5), percentile(latencies, 0.95));
    std::printf("start to first answered command: %.1f ms; resident memory %ld KiB\n", first_prompt_ms,
                resident_kib(station.pid()));
    station.signal(SIGTERM);
    station.wait_exit(5);
    return 0;
}
