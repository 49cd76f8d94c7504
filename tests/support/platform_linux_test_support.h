// Helpers of the Linux back end's tests: bounded waiting, a clock the test
// moves for the TNC drivers, the station's side of a TNC link, and
// pseudo-terminals.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/driver_clock.h"
#include "platform/linux/tnc/link.h"
#include "platform/platform.h"

namespace platform_linux_test {

// The drivers' time, as the test tells it: the steady clock until stand(),
// from then on still but for advance(). A driver given it must be closed
// before it goes.
class TestClock : public linux_platform::DriverClock {
public:
    Clock::time_point now() const override { return standing_ ? at_ : Clock::now(); }
    void stand() {
        at_ = Clock::now();
        standing_ = true;
    }
    void advance(Clock::duration by) { at_ += by; }

private:
    bool standing_ = false;
    Clock::time_point at_{};
};

// Calls done() until it is true or the time is up; the last answer.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

// The station's side of the TNC link under test, through the driver
// services: bytes written as the station writes them, read while a
// character is waiting.
inline void send_to_tnc(const std::string& bytes) {
    for (char c : bytes) {
        ASSERT_TRUE(wait_until(pf_tnc_tx_ready));
        pf_tnc_write(static_cast<uint8_t>(c));
    }
}

// Everything waiting now.
inline std::string drain() {
    std::string got;
    while (pf_tnc_rx_waiting()) got.push_back(static_cast<char>(pf_tnc_read()));
    return got;
}

// A command (ESC text CR) and what waits right after it.
inline std::string command(const std::string& text) {
    send_to_tnc("\x1b" + text + "\r");
    return drain();
}

// Selects channel n, resting between tries, until what it hands over holds
// `text`; everything handed over behind the selections' two lines, in order.
inline std::string select_until(int n, const std::string& text, const std::function<void()>& rest) {
    std::string behind;
    wait_until([&] {
        const std::string answer = command("S" + std::to_string(n));
        size_t second = answer.find("\r\n");
        second = second == std::string::npos ? second : answer.find("\r\n", second + 2);
        if (second != std::string::npos) behind += answer.substr(second + 2);
        if (behind.find(text) != std::string::npos) return true;
        rest();
        return false;
    });
    return behind;
}

// A driver's tests: the link opened by its form, closed after each test,
// and the steady clock given back.
class DriverTest : public ::testing::Test {
protected:
    void open(const std::string& link) {
        std::string error;
        ASSERT_TRUE(linux_platform::tnc_link_init(link, &error)) << error;
        ASSERT_TRUE(pf_tnc_present()) << link;
    }
    void TearDown() override {
        linux_platform::tnc_link_close();
        linux_platform::tnc_link_use_clock(linux_platform::DriverClock::steady());
    }
    TestClock clock_; // outlives the driver given it
};

// A pseudo-terminal pair: the code under test opens the slave by its path,
// the test plays the far end on the master.
struct Pty {
    int master = -1;
    int slave = -1; // held open so that the master never sees a closed slave
    std::string path;

    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() {
        close_master();
        if (slave >= 0) close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void close_master() {
        if (master >= 0) close(master);
        master = -1;
    }
    // Reads from the master until want bytes have come or the time is up.
    std::string read_master(size_t want) {
        std::string got;
        wait_until([&] {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            return got.size() >= want;
        });
        return got;
    }
};

// Numbered lines written as the station writes them, for as long as the
// driver lets the station send (at most 1000 of them); what was written.
inline std::string send_until_held() {
    std::string sent;
    for (int i = 0; pf_tnc_tx_ready() && i < 1000; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(90, '.') + "\r";
        for (char ch : line) {
            if (!pf_tnc_tx_ready()) break;
            pf_tnc_write(static_cast<uint8_t>(ch));
            sent.push_back(ch);
        }
        drain();
    }
    return sent;
}

// The station's start-up, as far as the TNC sees it: its calls, channel
// 0's destination, the connect text.
inline void start_station() {
    command("S0");
    command("I CZ0MER");
    command("C INFO CZ0NOD CZ0NOX");
    command("U 1 Station, \"Help\" pomoc, \"Quit\" konec");
    for (int n : {9, 10}) {
        command("S" + std::to_string(n));
        command("I CZ0SEC");
    }
    command("S0");
}

// A non-blocking listening socket on 127.0.0.1 and a free port, for a TNC
// the test plays; *port gets the port.
inline int listen_on_loopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace platform_linux_test
