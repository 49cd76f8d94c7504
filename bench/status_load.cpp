// What the status page costs the radio users: the built-in emulator with
// one radio user typing lines and waiting for each answer, first with
// nobody at the page, then with 64 idle clients holding connections and
// clients loading the page (HTML, JSON and metrics in turn) as fast as they
// can. Reports the users' reply times (median, 95th percentile, largest,
// how many took over 100 ms), the lines without an answer, and the pages
// served a second.
//
//   build/bench/bench_status_load [lines] [loading-clients]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Replies {
    std::vector<double> ms;
    int lost = 0;
};

Replies type_lines(e2e::Client& user, int lines) {
    Replies r;
    for (int i = 0; i < lines; ++i) {
        const std::string text = "echo status load " + std::to_string(i) + " end";
        user.received().clear();
        const auto start = Clock::now();
        user.send(text + "\r\n");
        if (user.read_until("load " + std::to_string(i) + " end\r\n", 3) && user.read_until("->", 3))
            r.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++r.lost;
    }
    std::sort(r.ms.begin(), r.ms.end());
    return r;
}

double at(const std::vector<double>& sorted, double share) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
}

void report(const char* what, const Replies& r, int lines, double pages_per_second) {
    const auto slow = std::count_if(r.ms.begin(), r.ms.end(), [](double ms) { return ms > 100; });
    std::printf("%-28s %9.2f %9.2f %9.2f %9ld %6d/%-6d %10.0f\n", what, at(r.ms, 0.5), at(r.ms, 0.95),
                r.ms.empty() ? 0 : r.ms.back(), static_cast<long>(slow), r.lost, lines, pages_per_second);
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 500;
    const int loaders = argc > 2 ? std::atoi(argv[2]) : 16;
    const std::string dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", "emulator:0", "--status-http", "127.0.0.1:0"}, dir);
    std::smatch m;
    if (!station.wait_output("Hlavni program", 10)) return std::fprintf(stderr, "no station\n"), 1;
    const int users_port = e2e::emulator_users_port(station);
    const std::string out = station.output();
    if (!std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) return 1;
    const int http_port = std::stoi(m[1]);

    e2e::Client user;
    if (!user.connect_to(users_port, 10) || !user.send("CZ1XXX\r\n") || !user.read_until("\"Quit\" konec", 10))
        return std::fprintf(stderr, "no login\n"), 1;

    std::printf("%-28s %9s %9s %9s %9s %13s %10s\n", "", "reply med", "p95 ms", "max ms", ">100 ms", "lost/typed",
                "pages/s");
    report("no page load", type_lines(user, lines), lines, 0);

    std::vector<std::unique_ptr<e2e::Client>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<e2e::Client>());
        idle.back()->connect_to(http_port, 5);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> pages{0};
    std::vector<std::thread> threads;
    const char* paths[] = {"/", "/status.json", "/metrics"};
    for (int t = 0; t < loaders; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; !stop; ++i) {
                e2e::Client c;
                if (!c.connect_to(http_port, 5)) continue;
                c.send(std::string("GET ") + paths[i % 3] +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
                c.closed_by_peer(10);
                if (c.received().compare(0, 15, "HTTP/1.1 200 OK") == 0) ++pages;
            }
        });
    const auto start = Clock::now();
    const Replies loaded = type_lines(user, lines);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (std::thread& t : threads) t.join();
    const std::string label = "64 idle + " + std::to_string(loaders) + " loading";
    report(label.c_str(), loaded, lines, static_cast<double>(pages) / seconds);
    return 0;
}
