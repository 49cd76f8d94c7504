#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/link.h"
#include "platform/linux/tnc/link_form.h"
#include "platform/linux/tnc/reopen_backoff.h"
#include "platform/platform.h"
#include "tests/support/platform_linux_test_support.h"
#include "tncemu/tnc.h"

using platform_linux_test::Pty;
using platform_linux_test::send_to_tnc;
using platform_linux_test::TestClock;
using platform_linux_test::wait_until;

namespace {

// What the link delivers, polled as the station polls, until want bytes.
std::string receive_from_tnc(size_t want) {
    std::string got;
    wait_until([&] {
        while (pf_tnc_rx_waiting()) got.push_back(static_cast<char>(pf_tnc_read()));
        return got.size() >= want;
    });
    return got;
}

// What the link delivers until it holds text (or the time is up).
std::string receive_until(const std::string& text) {
    std::string got;
    wait_until([&] {
        while (pf_tnc_rx_waiting()) got.push_back(static_cast<char>(pf_tnc_read()));
        return got.find(text) != std::string::npos;
    });
    return got;
}

// Reads from a descriptor until want bytes have come, polling the link
// meanwhile so that it passes on what it holds.
std::string read_peer(int fd, size_t want) {
    std::string got;
    wait_until([&] {
        pf_tnc_rx_waiting();
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= want;
    });
    return got;
}

// A TCP server on 127.0.0.1 standing in for a TNC behind a TCP port.
class Listener {
public:
    explicit Listener(int port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    bool ok() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // A connection that is already there, or -1.
    int accept_now() { return accept(fd_, nullptr, nullptr); }
    // Accepts the link's connection, polling the link meanwhile (it may be
    // reopening); -1 when it does not come in time.
    int accept_link() {
        int peer = -1;
        wait_until([&] {
            pf_tnc_rx_waiting();
            peer = accept_now();
            return peer >= 0;
        });
        return peer;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

using TncLink = platform_linux_test::DriverTest;

} // namespace

TEST_F(TncLink, LinkThatCannotBeOpenedIsAMissingDriver) {
    int closed_port = Listener().port(); // bound, then closed again: nothing listens there
    char not_a_tty[] = "/tmp/platform_linux_tnc_XXXXXX";
    int file = mkstemp(not_a_tty);
    ASSERT_GE(file, 0);
    close(file);
    for (const std::string& link : {"tcp:127.0.0.1:" + std::to_string(closed_port),
                                    std::string("/nonexistent/ttyS7:9600"), std::string(not_a_tty)}) {
        std::string error;
        ASSERT_TRUE(linux_platform::tnc_link_init(link, &error)) << error;
        EXPECT_FALSE(pf_tnc_present()) << link;
        EXPECT_FALSE(pf_tnc_rx_waiting());
        EXPECT_EQ(pf_tnc_read(), 0);
    }
    unlink(not_a_tty);
}

TEST_F(TncLink, TcpCarriesBytesBothWays) {
    Listener tnc;
    ASSERT_TRUE(tnc.ok());
    open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
    int peer = tnc.accept_link();
    ASSERT_GE(peer, 0);

    const std::string command = "\x1bS1\r";
    send_to_tnc(command);
    EXPECT_EQ(read_peer(peer, command.size()), command);

    const std::string answer = "\r\n* CHANNEL NOT CONNECTED *\r\n\x80\xff";
    ASSERT_EQ(send(peer, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(receive_from_tnc(answer.size()), answer);
    EXPECT_FALSE(pf_tnc_rx_waiting()) << "a drain stops when everything is read";
    close(peer);
}

// The attempts to reopen come on the driver's clock: none while it stands,
// the first once the first back-off has passed.
TEST_F(TncLink, DroppedTcpLinkIsReopenedWhenThePeerListensAgain) {
    auto tnc = std::make_unique<Listener>();
    ASSERT_TRUE(tnc->ok());
    const int port = tnc->port();
    testing::internal::CaptureStderr();
    linux_platform::tnc_link_use_clock(clock_);
    open("tcp:127.0.0.1:" + std::to_string(port));
    int peer = tnc->accept_link();
    ASSERT_GE(peer, 0);
    clock_.stand();
    close(peer);
    tnc.reset();
    ASSERT_TRUE(wait_until([] {
        pf_tnc_rx_waiting();
        return !linux_platform::tnc_link_up();
    }));

    // While the link is down nothing arrives and writes are discarded.
    EXPECT_FALSE(pf_tnc_rx_waiting());
    send_to_tnc("lost");

    tnc = std::make_unique<Listener>(port);
    ASSERT_TRUE(tnc->ok());
    for (int i = 0; i < 100; ++i) pf_tnc_rx_waiting();
    peer = tnc->accept_now();
    EXPECT_LT(peer, 0) << "reopened before its back-off had passed";
    if (peer >= 0) close(peer);
    clock_.advance(linux_platform::ReopenBackoff::first_backoff);
    peer = tnc->accept_link();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_until([] {
        pf_tnc_rx_waiting();
        return linux_platform::tnc_link_up();
    }));
    send_to_tnc("back");
    EXPECT_EQ(read_peer(peer, 4), "back");
    // The outage is reported once, and a reopened link that has carried
    // nothing yet has not ended it (ReopenBackoff's own tests have the
    // rules on a clock of their own).
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(reports, "TNC link lost: closed by the other end; reopening\n"), 1u) << reports;
    EXPECT_EQ(occurrences(reports, "TNC link reopened\n"), 0u) << reports;

    testing::internal::CaptureStderr();
    ASSERT_EQ(send(peer, "ok\n", 3, 0), 3);
    EXPECT_EQ(receive_from_tnc(3), "ok\n");
    reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, "TNC link reopened\n");
    close(peer);
}

// The station waits for a command's answer without a time limit: a command
// the dropped line took with it goes out again on the reopened line, and one
// already answered does not.
TEST_F(TncLink, ACommandLostWithTheLineIsSentAgainWhenItIsReopened) {
    auto tnc = std::make_unique<Listener>();
    ASSERT_TRUE(tnc->ok());
    const int port = tnc->port();
    testing::internal::CaptureStderr();
    open("tcp:127.0.0.1:" + std::to_string(port));
    int peer = tnc->accept_link();
    ASSERT_GE(peer, 0);
    send_to_tnc("\x1bI CZ0MER\r");
    EXPECT_EQ(read_peer(peer, 10), "\x1bI CZ0MER\r");
    ASSERT_EQ(send(peer, "* MYCALL CZ0MER *\r\n", 19, 0), 19);
    EXPECT_EQ(receive_from_tnc(19), "* MYCALL CZ0MER *\r\n");
    close(peer);
    tnc.reset();
    ASSERT_TRUE(wait_until([] {
        pf_tnc_rx_waiting();
        return !linux_platform::tnc_link_up();
    }));
    send_to_tnc("\x1bS3\r"); // while the line is down

    tnc = std::make_unique<Listener>(port);
    ASSERT_TRUE(tnc->ok());
    peer = tnc->accept_link();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_until([] {
        pf_tnc_rx_waiting();
        return linux_platform::tnc_link_up();
    }));
    EXPECT_EQ(read_peer(peer, 4), "\x1bS3\r");
    ASSERT_EQ(send(peer, "ok\n", 3, 0), 3);
    EXPECT_EQ(receive_from_tnc(3), "ok\n");
    testing::internal::GetCapturedStderr();
    close(peer);
}

TEST_F(TncLink, SerialDeviceIsRawAndCarriesBytesBothWays) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    open(pty.path + ":19200");
    termios t{};
    tcgetattr(pty.slave, &t);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);

    const std::string command = "\x1bI CZ0MER\r";
    send_to_tnc(command);
    std::string got;
    wait_until([&] {
        pf_tnc_rx_waiting();
        got += pty.read_master(0);
        return got.size() >= command.size();
    });
    EXPECT_EQ(got, command);

    const std::string answer = "\r\nok\x03\x11\x13\r\n";
    ASSERT_EQ(write(pty.master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(receive_from_tnc(answer.size()), answer);
}

TEST_F(TncLink, SerialDeviceGoneIsADroppedLink) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    open(pty.path);
    pty.close_master();
    EXPECT_TRUE(wait_until([] {
        pf_tnc_rx_waiting();
        return !linux_platform::tnc_link_up();
    }));
    EXPECT_FALSE(pf_tnc_rx_waiting());
}

TEST_F(TncLink, EmulatorAnswersOnTheHostSideAndServesTelnetUsers) {
    open("emulator:0");
    tncemu::Tnc* tnc = linux_platform::tnc_link_emulator();
    ASSERT_NE(tnc, nullptr);
    const int port = linux_platform::tnc_link_emulator_port();
    ASSERT_GT(port, 0);

    // The station's commands reach the TNC, and its answer comes straight back.
    send_to_tnc("\x1bS2\r");
    const std::string answer = receive_until("CHANNEL NOT CONNECTED");
    EXPECT_NE(answer.find("CHANNEL NOT CONNECTED"), std::string::npos) << answer;

    // A telnet user is served from the station's own polling.
    int user = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(user, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(send(user, "CZ1ABC\r\n", 8, 0), 8);
    ASSERT_TRUE(wait_until([&] {
        pf_idle();
        pf_tnc_rx_waiting();
        return tnc->connected(1);
    }));
    send_to_tnc("\x1bS1\r");
    const std::string selected = receive_until("CONNECTED to CZ1ABC");
    EXPECT_NE(selected.find("CONNECTED to CZ1ABC"), std::string::npos) << selected;

    send_to_tnc("Ahoj\r");
    std::string seen;
    EXPECT_TRUE(wait_until([&] {
        pf_idle();
        char buf[512];
        ssize_t n = recv(user, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
        return seen.find("Ahoj") != std::string::npos;
    })) << seen;
    close(user);
}
