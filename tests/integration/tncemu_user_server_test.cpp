// Telnet users as radio stations of the emulated TNC, over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tncemu_host_client.h"
#include "tncemu/tnc.h"
#include "tncemu/user_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tncemu_test::HostClient;

// One telnet user; the server runs in this thread, so every wait pumps it.
class TelnetUser {
public:
    // The blocking connect returns although the server is not being pumped, because the kernel
    // completes the handshake for a listening socket. A receive_buffer of 0 keeps the system's
    // default size.
    TelnetUser(tncemu::UserServer& server, int port, int receive_buffer = 0) : server_(server) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~TelnetUser() { close(); }

    // Sends everything, serving the server while the socket is full.
    bool type(std::string_view bytes, int timeout_ms = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!bytes.empty() && Clock::now() < deadline) {
            // A blocking send would hang for good, since the server that has to empty the socket
            // runs in this same thread. MSG_NOSIGNAL turns a write to a closed connection into an
            // error instead of a signal that ends the process.
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                bytes.remove_prefix(static_cast<size_t>(n));
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // After progress the server is pumped without waiting; with a full socket it gets up
            // to 5 to make room.
            server_.pump(n > 0 ? 0 : 5);
        }
        return bytes.empty();
    }

    // The search covers everything received since the connection was made, so text that came
    // earlier satisfies it at once.
    bool wait_for(std::string_view text, int timeout_ms = 3000) {
        return pump_until([&] { return screen.find(text) != std::string::npos; }, timeout_ms);
    }

    // Only the server's end of the connection counts: closing the user's own side does not set
    // closed_, and this would then run into the timeout.
    bool wait_closed(int timeout_ms = 3000) {
        return pump_until([&] { return closed_; }, timeout_ms);
    }

    // Reading comes before the test and the deadline after it, so the condition is tried at least
    // once and sees what the last pump brought.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            read_screen();
            if (done()) return true;
            if (Clock::now() >= deadline) return false;
            server_.pump(5);
        }
    }

    // Resets the connection instead of closing it in order.
    void abort() {
        // Lingering switched on with zero seconds makes close discard unsent data and send a
        // reset.
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close();
    }

    // Ends the user's side in order: the server still reads all that was sent.
    void finish() { shutdown(fd_, SHUT_WR); }

    // Setting fd_ to -1 makes a second close, such as the destructor's, do nothing. The object can
    // still pump the server afterwards, which is how tests watch a session end after its user has
    // left.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Raw bytes as received, telnet escapes included, so a 0xFF sent by the host shows up here
    // doubled.
    std::string screen;

private:
    void read_screen() {
        if (fd_ < 0 || closed_) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                screen.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // Zero bytes is an orderly end; an error other than "nothing yet", such as a reset,
            // counts as closed too.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
            return;
        }
    }

    tncemu::UserServer& server_;
    int fd_ = -1;
    bool closed_ = false;
};

class UserServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system pick a free port, which server.port() then reports.
        ASSERT_TRUE(server.listen("127.0.0.1", 0, &error)) << error;
        ASSERT_GT(server.port(), 0);
    }

    std::unique_ptr<TelnetUser> user(int receive_buffer = 0) {
        auto u = std::make_unique<TelnetUser>(server, server.port(), receive_buffer);
        EXPECT_TRUE(u->wait_for("Your call"));
        return u;
    }

    // The channel is what the test expects, not a request: the wait succeeds only if the login
    // lands on that one. A failure is recorded but does not stop the test.
    std::unique_ptr<TelnetUser> logged_in(const std::string& call, int channel) {
        auto u = user();
        u->type(call + "\r\n");
        EXPECT_TRUE(u->pump_until([&] { return tnc.connected(channel); })) << call;
        return u;
    }

    // What the host finds on channel n after the answer lines, selecting it
    // again while the server is served until the text has come.
    std::string collect(TelnetUser& u, int n, const std::string& until) {
        std::string got;
        u.pump_until([&] {
            host.select(n);
            // Text may come over several rounds, so it is gathered. The result can hold more than
            // was waited for, which lets the caller's comparison catch stray bytes.
            got += host.drain();
            host.select(0); // so that nothing arrives for n before its answer lines
            host.drain();
            return got.find(until) != std::string::npos;
        });
        return got;
    }

    // The server and the host client are built on tnc, so it has to be declared before them; it is
    // then also destroyed after them.
    tncemu::Tnc tnc;
    tncemu::UserServer server{tnc};
    HostClient host = tncemu_test::in_process_host(tnc);
};

TEST_F(UserServerTest, UserLogsInTypesAndIsDisconnectedByTheStation) {
    host.command("U 1 Welcome");
    auto u = user();
    u->type("cz1abc-7 via cz1nod\r\n");
    ASSERT_TRUE(u->pump_until([&] { return tnc.connected(1); }));
    EXPECT_TRUE(u->wait_for("Welcome\r\n"));
    EXPECT_EQ(host.select(1).status_line, "* CZ1ABC-7 via CZ1NOD *");
    EXPECT_EQ(host.drain(), "* (1) CONNECTED to CZ1ABC-7 via CZ1NOD *\r\n");
    host.select(0);

    // The string with a zero byte carries its length, 5, or it would end at that byte. The literal
    // after \xff\xff is split because a following b would be read as part of the hex escape.
    struct Case {
        std::string typed, packets;
    } cases[] = {
        {"hello\r\n", "hello\r\n"},
        {"hello\n", "hello\r\n"},
        {std::string("x\r\0y\r", 5), "x\r\ny\r\n"},
        {"he\xff\xfb\x01llo\r\n", "hello\r\n"},               // option negotiation
        {"\xff\xfa\x18\x01\xff\xf0hi\xff\xf1\r\n", "hi\r\n"}, // subnegotiation, NOP
        {"a\xff\xff"
         "b\r\n",
         "a\xff"
         "b\r\n"}, // IAC IAC is the byte 0xFF
        {"\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(u->type(c.typed));
        // The whole text is compared, so a telnet command byte that leaked into one line would
        // show here.
        EXPECT_EQ(collect(*u, 1, c.packets), c.packets);
    }

    host.select(1);
    // The other direction: a lone CR and a lone LF each reach the user as CR LF, and the byte 0xFF
    // is doubled.
    host.data("one\rtwo\n\xff\r");
    EXPECT_TRUE(u->wait_for("one\r\ntwo\r\n\xff\xff\r\n"));
    host.select(0);
    host.data("CZ0MER - station\r");
    EXPECT_TRUE(u->wait_for("[INFO] CZ0MER - station\r\n"));

    host.select(1);
    host.command("D");
    EXPECT_EQ(host.line(), "* (1) DISCONNECTED fm CZ1ABC-7 *");
    EXPECT_TRUE(u->wait_closed());
    EXPECT_NE(u->screen.find("*** disconnected (channel 1)"), std::string::npos);
    EXPECT_TRUE(u->pump_until([&] { return server.session_count() == 0; }));
}

TEST_F(UserServerTest, WrongCallAsksAgainAndLeavingDisconnects) {
    auto u = user();
    u->type("not a call!\r\n");
    EXPECT_TRUE(u->wait_for("Not a call sign"));
    u->type("CZ1ABC\r\n");
    ASSERT_TRUE(u->pump_until([&] { return tnc.connected(1); }));
    u->close();
    EXPECT_TRUE(u->pump_until([&] { return !tnc.connected(1) && server.session_count() == 0; }));
    host.select(1);
    // Channel 1 was not selected while the user came and went, so both reports are still waiting
    // there, in order.
    EXPECT_EQ(host.drain(), "* (1) CONNECTED to CZ1ABC *\r\n* (1) DISCONNECTED fm CZ1ABC *\r\n");
}

TEST_F(UserServerTest, NoFreeChannelIsSaidAndTheSessionCloses) {
    std::vector<std::unique_ptr<tncemu::ScriptedStation>> radio;
    // Eight scripted stations, CZ1AA1 to CZ1AA8, use up the channels for callers, so the user's
    // valid call is refused for want of a channel and not for its form.
    for (int i = 1; i <= 8; ++i) {
        radio.push_back(std::make_unique<tncemu::ScriptedStation>(tnc, "CZ1AA" + std::to_string(i)));
        ASSERT_TRUE(radio.back()->connect());
    }
    auto u = user();
    u->type("CZ1ABC\r\n");
    EXPECT_TRUE(u->wait_for("No free channel"));
    EXPECT_TRUE(u->wait_closed());
    EXPECT_TRUE(u->pump_until([&] { return server.session_count() == 0; }));
}

TEST_F(UserServerTest, StationConnectsOutToAnOnlineUser) {
    auto u = logged_in("CZ1BOX", 1);
    // The user is already linked on channel 1 by logging in; the call from channel 10 gives the
    // same session a second link.
    host.select(10);
    host.command("C CZ1BOX CZ1NOD");
    EXPECT_EQ(host.line(), "* (10) CONNECTED to CZ1BOX via CZ1NOD *");
    EXPECT_TRUE(u->wait_for("*** connected (channel 10)"));
    host.data("hello box\r");
    EXPECT_TRUE(u->wait_for("hello box\r\n"));

    // The user now talks on the newest link.
    u->type("answer\r\n");
    EXPECT_TRUE(u->pump_until([&] {
        host.select(10);
        return host.drain() == "answer\r\n";
    }));

    EXPECT_EQ(host.disconnect_until_confirmed(10), 1);
    EXPECT_TRUE(u->wait_for("*** disconnected (channel 10)"));
    // Ending the newer link must leave the login link and the session alone.
    EXPECT_TRUE(tnc.connected(1));
    EXPECT_EQ(server.session_count(), 1);

    // Gone users are not reachable.
    u->close();
    // The call below must wait until the session has gone, or it could still find the user online.
    ASSERT_TRUE(u->pump_until([&] { return server.session_count() == 0; }));
    host.command("C CZ1BOX");
    EXPECT_EQ(host.line(), "* (10) LINK FAILURE with CZ1BOX *");
}

TEST_F(UserServerTest, FloodsAndAbruptEndsAreSurvived) {
    auto flooder = logged_in("CZ1FLO", 1);
    // No line end follows the x's, so the first 100 y's belong to the same overlong line and are
    // lost with it. What is stored is 255 x's, then the next line of 100 y's. The 5000 bytes of
    // 0xFF at the end are 2500 escaped pairs on a line that is never finished.
    std::string flood(1 << 20, 'x');
    for (int i = 0; i < 2000; ++i) flood += std::string(100, 'y') + "\r\n";
    flood += std::string(5000, '\xff');
    EXPECT_TRUE(flooder->type(flood, 20000));
    flooder->finish();
    ASSERT_TRUE(flooder->pump_until([&] { return !tnc.connected(1); }, 10000));
    host.select(1);
    const std::string stored = host.drain();
    EXPECT_LE(stored.size(), 70u * 1024); // the channel store is bounded, its link reports kept
    EXPECT_EQ(stored.find("* (1) CONNECTED to CZ1FLO *\r\n" + std::string(255, 'x') + "\r\n" + std::string(100, 'y') +
                          "\r\n"),
              0u); // overlong lines are cut
    const std::string gone = "* (1) DISCONNECTED fm CZ1FLO *\r\n";
    ASSERT_GT(stored.size(), gone.size());
    // The report of the disconnection has to be stored even though the flood came first and was
    // far larger than the limit.
    EXPECT_EQ(stored.substr(stored.size() - gone.size()), gone);

    auto aborter = logged_in("CZ1ABO", 1);
    aborter->type("half a li");
    aborter->abort();
    // A count of 0 also shows that the flooder's session is gone, although its object still
    // exists.
    ASSERT_TRUE(aborter->pump_until([&] { return !tnc.connected(1) && server.session_count() == 0; }));

    // A user who never reads is dropped once too much waits for it.
    auto sleeper = logged_in("CZ1SLP", 1);
    host.select(1);
    const std::string chunk(64 * 1024, 'z');
    size_t written = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The server is pumped directly, because the user's pump_until would read the socket and
    // defeat the test. Besides the drop, the loop stops after 64 MiB, which is 1024 chunks, or
    // after 20 seconds.
    while (tnc.connected(1) && written < (64u << 20) && Clock::now() < deadline) {
        host.data(chunk);
        written += chunk.size();
        server.pump(0);
    }
    EXPECT_FALSE(tnc.connected(1)) << written;
    EXPECT_TRUE(sleeper->pump_until([&] { return server.session_count() == 0; }));
}

} // namespace

namespace {

// "CALL wait": a station off the air that the station reaches only by calling it.
TEST_F(UserServerTest, AWaitingUserIsReachedOnlyByACall) {
    auto u = user();
    u->type("cz1yyy WAIT\r\n");
    EXPECT_TRUE(u->wait_for("Waiting for the station to call you."));
    // Waiting takes no channel; the link comes into being only with the host's call on channel 4.
    EXPECT_FALSE(tnc.connected(1));
    host.select(4);
    host.command("C CZ1YYY CZ1NOD");
    EXPECT_EQ(host.line(), "* (4) CONNECTED to CZ1YYY via CZ1NOD *");
    EXPECT_TRUE(u->wait_for("*** connected (channel 4)"));
    host.data("//b\rBUDIK!\r");
    EXPECT_TRUE(u->wait_for("BUDIK!\r\n"));
    EXPECT_EQ(host.disconnect_until_confirmed(4), 1);
    // This user has no login link to fall back on, so the end of the call also ends the session,
    // unlike that of a logged-in user who was called.
    EXPECT_TRUE(u->wait_closed());
}

} // namespace
