// The cost of talk delivery in the dispatcher: every pass looks through the
// stored messages for each connected station. Times main-loop passes
// in-process on the test back end, with 0 or 8 connected users and 0 or N
// stored messages (all for an absent station, so none is delivered).
//
//   build/bench/bench_talk_pass [stored-messages] [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "services/talk.h"
#include "tnc/tnc_io.h"

namespace {

double microseconds_per_pass(int users, int messages, int passes) {
    fake::reset();
    station_reset();
    fake::set_free_memory(64u << 20); // room for the messages, whatever the heap's figure
    const std::string dir = fake::drive_dir('C') + "/FLEXNET";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/meridan.ini") << "MyCall CZ0MER\nMyPwd ABCDEFGHIJKLMNOP\nSecretCall CZ0SEC\n";
    std::vector<std::unique_ptr<tncemu::ScriptedStation>> stations;
    for (int i = 0; i < users; ++i) {
        stations.push_back(std::make_unique<tncemu::ScriptedStation>(fake::tnc(), "CZ1AA" + std::to_string(i)));
        stations.back()->connect();
    }
    if (station_startup() != 0) std::abort();
    run_with_output_muted([&] {
        for (int i = 0; i < messages; ++i) talk_add(1, 1, 10, 0, 0, "CZ1ABC", "CZ9ABS", "Waiting for you");
    });

    main_loop_pass();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) main_loop_pass();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    stations.clear();
    return took.count() / passes;
}

constexpr const char* usage_text =
    "usage: bench_talk_pass [stored-messages] [passes]\n"
    "Times main-loop passes in-process with 0 or 8 connected users and 0 or\n"
    "stored-messages (default 1000) talk messages for an absent station; the\n"
    "mean of passes (default 2000) passes each.\n";

// A whole positive number, or 0.
int count_of(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n > 0 && n <= 1000000 ? static_cast<int>(n) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    const int messages = argc > 1 ? count_of(argv[1]) : 1000;
    const int passes = argc > 2 ? count_of(argv[2]) : 2000;
    if (argc > 3 || messages == 0 || passes == 0) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    std::printf("main-loop pass (dispatcher over channels 1-8), mean of %d passes:\n", passes);
    for (int users : {0, 8}) {
        for (int stored : {0, messages}) {
            std::printf("  %d users, %5d stored messages: %8.2f us\n", users, stored,
                        microseconds_per_pass(users, stored, passes));
        }
    }
    return 0;
}
