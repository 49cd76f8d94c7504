// The machine: signals and the stop request, the terminal restored on every
// way out, the restart, waits, and the idle wait of the main loop.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <vector>

#include "platform/linux/keyboard.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/status_http.h"
#include "platform/linux/tnc/link.h"
#include "platform/platform.h"

namespace linux_platform {
namespace {

constexpr int restart_status = 200;

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};

volatile sig_atomic_t stop_flag = 0;
int wake_pipe[2] = {-1, -1}; // written by the stop handler so that a poll() wakes up
struct sigaction previous_fatal_action[std::size(fatal_signals)];
bool terminal_ready = false;

void on_stop_signal(int) {
    const int saved_errno = errno;
    stop_flag = 1;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(wake_pipe[1], &byte, 1); // a full pipe already wakes the poll
        (void)ignored;
    }
    errno = saved_errno;
}

bool is_fault(int sig, const siginfo_t* info) {
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info->si_code > 0;
}

// Leaves the terminal usable, then lets the signal do what it did before.
void on_fatal_signal(int sig, siginfo_t* info, void*) {
    keyboard_restore_terminal();
    for (size_t i = 0; i < std::size(fatal_signals); ++i) {
        if (fatal_signals[i] == sig) sigaction(sig, &previous_fatal_action[i], nullptr);
    }
    // A fault repeats when the faulting instruction runs again after this
    // handler; any other signal is raised again, delivered once it returns.
    if (!is_fault(sig, info)) raise(sig);
}

void restore_terminal_at_exit() { keyboard_restore_terminal(); }

void install_signal_handlers() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (int sig : stop_signals) sigaction(sig, &stop, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < std::size(fatal_signals); ++i) {
        sigaction(fatal_signals[i], &fatal, &previous_fatal_action[i]);
    }
    // A peer that went away is noticed by the write's error, not by a signal.
    signal(SIGPIPE, SIG_IGN);
}

void drain_wake_pipe() {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void terminal_init() {
    if (terminal_ready) return;
    terminal_ready = true;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    keyboard_open();
    install_signal_handlers();
    std::atexit(restore_terminal_at_exit);
}

void shutdown() {
    status_http_stop();
    tnc_link_close();
    keyboard_close();
    std::fflush(stdout);
}

} // namespace linux_platform

void pf_restart() {
    linux_platform::shutdown();
    std::exit(linux_platform::restart_status);
}

// The station at rest: waits until something can happen, and returns at
// once when it already has. What can happen: TNC input (or the link's own
// business, a poll of the TNC falling due), a telnet user of the built-in
// emulator, a key, a stop request, or the next second of the station clock,
// which the clock tick and the station's deadlines read. Output the station
// has written is passed on as part of the wait (its descriptors are polled
// for writing).
void pf_idle() {
    using namespace linux_platform;
    using Clock = std::chrono::steady_clock;
    tnc_link_pass_ended();
    const auto next_second = Clock::now() + std::chrono::microseconds(host_us_to_next_station_second());
    static std::vector<pollfd> fds; // kept between passes: no allocation per pass
    for (;;) {
        if (tnc_link_input_buffered() || keyboard_input_pending() || stop_flag) return;
        fds.clear();
        if (wake_pipe[0] >= 0) fds.push_back({wake_pipe[0], POLLIN, 0});
        if (keyboard_fd() >= 0) fds.push_back({keyboard_fd(), POLLIN, 0});
        tnc_link_add_poll_fds(fds);
        const auto now = Clock::now();
        const auto link_due_in = tnc_link_service_due_in();
        const auto until = link_due_in >= next_second - now ? next_second : now + link_due_in;
        const int64_t wait_ns =
            std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count(), 0);
        const timespec limit{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
        if (ppoll(fds.data(), fds.size(), &limit, nullptr) < 0) return;
        if (wake_pipe[0] >= 0 && fds[0].revents) drain_wake_pipe();
        tnc_link_serve_poll(fds);
        const bool key = keyboard_fd() >= 0 && std::ranges::any_of(fds, [](const pollfd& p) {
                             return p.fd == keyboard_fd() && p.revents != 0;
                         });
        if (key || !tnc_link_served_while_idle() || Clock::now() >= next_second) return;
    }
}

void pf_delay_ms(unsigned ms) {
    linux_platform::tnc_link_flush(); // what the station sent before waiting goes out now
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR && !linux_platform::stop_flag) {
    }
}

bool pf_stop_requested() { return linux_platform::stop_flag != 0; }
