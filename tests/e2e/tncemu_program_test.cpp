// The tncemu program as a station and telnet users meet it: its TNC side over
// TCP and over a pty, its users over telnet, its end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ax25/ax25_frame.h"
#include "ax25/kiss_framing.h"
#include "tests/e2e/process.h"
#include "tests/support/tncemu_host_client.h"
#include "tests/support/tncemu_kiss_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using tncemu_test::HostClient;
using tncemu_test::KissHost;

HostClient host_on(e2e::Client& line) {
    return HostClient([&line](std::string_view b) { line.send(b); },
                      [&line](int wait_ms) { return line.read_some(wait_ms / 1000.0); },
                      [&line] { return line.ended(); });
}

// SIGTERM; the exit status, or -1 when the program did not end in time.
int stop(const e2e::Emulator& tncemu) {
    tncemu.process->signal(SIGTERM);
    return tncemu.process->wait_exit(5);
}

void log_in(e2e::Client& user, int port, const std::string& call) {
    ASSERT_TRUE(user.connect_to(port, 3));
    EXPECT_TRUE(user.read_until("Your call", 3)) << user.received();
    user.send(call + "\r\n");
}

// Selects channel n until its status line shows a station or none (logins
// and leaving users are served asynchronously); returns the last selection.
HostClient::Selection wait_status(HostClient& host, int n, bool connected) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    HostClient::Selection s;
    do {
        s = host.select(n);
        host.drain(20);
    } while (s.status.connected != connected && Clock::now() < deadline);
    host.select(0);
    host.drain(20);
    return s;
}

// Selects channel n (and 0 again) until the line has arrived for it.
bool wait_line_on(HostClient& host, int n, const std::string& line) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        host.select(n);
        while (auto l = host.line(30))
            if (*l == line) return true;
        host.select(0);
        host.drain(10);
    }
    return false;
}

void talk_through(HostClient& host, int users_port, const std::string& call, const std::string& expect_status) {
    e2e::Client user;
    log_in(user, users_port, call);
    ASSERT_TRUE(user.read_until("Welcome\r\n", 3)) << user.received();
    const auto sel = wait_status(host, 1, true);
    EXPECT_EQ(sel.banner, "* CHANNEL 1 *");
    EXPECT_EQ(sel.status_line, expect_status);

    user.send("hello\r\n");
    EXPECT_TRUE(wait_line_on(host, 1, "hello"));
    host.data("answer\r");
    EXPECT_TRUE(user.read_until("answer\r\n", 3)) << user.received();
    EXPECT_GE(host.disconnect_until_confirmed(1, 20, 50), 1);
    EXPECT_TRUE(user.closed_by_peer(3));
}

ax25::Time ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

ax25::Call call_of(const char* text) {
    ax25::Call c;
    EXPECT_TRUE(ax25::parse_call(text, &c)) << text;
    return c;
}

// Runs the host's AX.25 over the line, its timers on the wall clock, until
// done() or three seconds have passed.
template <typename Done>
bool serve(e2e::Client& line, KissHost& host, Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        host.from_tnc(line.read_some(0.02), ms_now());
        host.tick(ms_now());
        const std::string out = host.take_line();
        if (!out.empty() && !line.send(out)) return false;
    }
    return true;
}

bool has_event(const KissHost& host, ax25::LinkEvent::Kind kind) {
    return std::ranges::any_of(host.events, [kind](const ax25::PortEvent& e) { return e.event.kind == kind; });
}

bool user_got(e2e::Client& user, const std::string& text) {
    user.received() += user.read_some(0);
    return user.received().find(text) != std::string::npos;
}

// A KISS TNC for a host running its own AX.25: a telnet user's SABM comes
// through its path to the call given, the host's answer and data reach the
// user, the user's line reaches the host, a UI frame is heard as a
// broadcast, and the host's DISC ends the user's session.
TEST(TncemuProgram, PlaysAKissTncForAHostRunningAx25) {
    const e2e::Emulator tncemu =
        e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "0", "--users-listen", "0", "--kiss", "--kiss-call", "cz0mer"},
                          e2e::make_temp_dir());
    ASSERT_GT(tncemu.tnc_port, 0) << tncemu.process->output();
    e2e::Client line;
    ASSERT_TRUE(line.connect_to(tncemu.tnc_port, 3));
    ASSERT_TRUE(line.send(ax25::kiss::encode_parameters(0, ax25::kiss::PortParameters{})));
    KissHost host(call_of("CZ0MER"));

    e2e::Client user;
    log_in(user, tncemu.users_port, "cz1abc-7 via cz0nod");
    ASSERT_TRUE(serve(line, host, [&] { return has_event(host, ax25::LinkEvent::Kind::connected); }));
    ASSERT_EQ(host.heard.size(), 1u);
    ax25::Frame sabm;
    ASSERT_TRUE(ax25::parse(host.heard.front().data, &sabm));
    EXPECT_EQ(host.heard.front().port, 0);
    EXPECT_EQ(sabm.type, ax25::Type::SABM);
    EXPECT_TRUE(sabm.poll_final);
    EXPECT_EQ(sabm.role, ax25::Role::command);
    EXPECT_EQ(ax25::to_string(sabm.destination), "CZ0MER");
    EXPECT_EQ(ax25::to_string(sabm.source), "CZ1ABC-7");
    EXPECT_EQ(sabm.digipeaters, (std::vector<ax25::Digipeater>{{call_of("CZ0NOD"), true}}));

    ax25::Link* link = host.port.find(call_of("CZ0MER"), call_of("CZ1ABC-7"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->path(), (std::vector<ax25::Digipeater>{{call_of("CZ0NOD"), false}}));
    link->send("Welcome\r", ms_now());
    ASSERT_TRUE(serve(line, host, [&] { return user_got(user, "Welcome\r\n"); })) << user.received();
    user.send("hello\r\n");
    std::string data;
    ASSERT_TRUE(serve(line, host, [&] {
        for (const ax25::PortEvent& e : std::exchange(host.events, {}))
            if (e.event.kind == ax25::LinkEvent::Kind::data) data += e.event.data;
        return data == "hello\r";
    })) << data;

    host.port.send_ui(call_of("CZ0MER"), call_of("INFO"), {}, "beacon\r", ms_now());
    ASSERT_TRUE(serve(line, host, [&] { return user_got(user, "[INFO] beacon\r\n"); })) << user.received();

    link->disconnect(ms_now());
    ASSERT_TRUE(serve(line, host, [&] { return has_event(host, ax25::LinkEvent::Kind::released); }));
    EXPECT_TRUE(user.read_until("*** disconnected", 3)) << user.received();
    EXPECT_TRUE(user.closed_by_peer(3));
    EXPECT_EQ(stop(tncemu), 0);
}

TEST(TncemuProgram, ServesAHostOverTcpAndTelnetUsers) {
    const e2e::Emulator tncemu =
        e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "0", "--users-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
    ASSERT_GT(tncemu.tnc_port, 0) << tncemu.process->output();
    ASSERT_GT(tncemu.users_port, 0) << tncemu.process->output();

    e2e::Client line;
    ASSERT_TRUE(line.connect_to(tncemu.tnc_port, 3));
    HostClient host = host_on(line);
    host.command("I CZ0MER");
    EXPECT_TRUE(host.line());
    host.command("U 1 Welcome");

    // One host at a time: a second connection is refused, the first goes on.
    e2e::Client second;
    ASSERT_TRUE(second.connect_to(tncemu.tnc_port, 3));
    EXPECT_TRUE(second.closed_by_peer(3));
    EXPECT_EQ(host.select(0).status_line, "* CHANNEL NOT CONNECTED *");

    {
        e2e::Client user;
        log_in(user, tncemu.users_port, "cz1abc-3 via cz1nod cz1no2");
        const tncemu_test::Status status = wait_status(host, 1, true).status;
        EXPECT_EQ(status.call, "CZ1ABC");
        EXPECT_EQ(status.ssid, "3");
        EXPECT_EQ(status.path, "CZ1NOD CZ1NO2");
    }
    EXPECT_FALSE(wait_status(host, 1, false).status.connected); // the user left

    talk_through(host, tncemu.users_port, "CZ1XYZ", "* CZ1XYZ *");
    EXPECT_EQ(stop(tncemu), 0);
}

TEST(TncemuProgram, SurvivesBadInputAndAHostDroppingMidCommand) {
    const e2e::Emulator tncemu =
        e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0", "--users-listen", "0"}, e2e::make_temp_dir());
    ASSERT_GT(tncemu.tnc_port, 0) << tncemu.process->output();
    {
        e2e::Client line;
        ASSERT_TRUE(line.connect_to(tncemu.tnc_port, 3));
        std::string junk;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 256; ++c) junk.push_back(static_cast<char>(c));
        junk += "\x1bI" + std::string(5000, 'A') + "\r\x1bZ\r\x1bS 99\r\x1bS";
        ASSERT_TRUE(line.send(junk));
        // A telnet user who sends garbage and resets the connection.
        e2e::Client user;
        ASSERT_TRUE(user.connect_to(tncemu.users_port, 3));
        user.send(std::string("\xff\xfa\xff\xff\x00\r\n\xff", 8) + std::string(10000, '\x01'));
        user.abort();
    }

    // The next host starts clean: its first bytes are the answer to its selection.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::optional<HostClient::Selection> sel;
    while (!sel && Clock::now() < deadline) {
        e2e::Client line;
        ASSERT_TRUE(line.connect_to(tncemu.tnc_port, 3));
        HostClient host = host_on(line);
        auto s = host.select(0, 500);
        if (s.answered) sel = s;
    }
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->banner, "* CHANNEL 0 *");
    EXPECT_EQ(sel->status_line, "* CHANNEL NOT CONNECTED *");
    EXPECT_EQ(stop(tncemu), 0);
}

TEST(TncemuProgram, ServesAHostOverAPty) {
    const std::string dir = e2e::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/tnc";
    {
        const e2e::Emulator tncemu = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", path, "--users-listen", "0"}, dir);
        ASSERT_GT(tncemu.users_port, 0) << tncemu.process->output();
        EXPECT_EQ(tncemu.tnc_at, "pty:" + path);
        e2e::Client line;
        ASSERT_TRUE(line.open_tty(path));
        HostClient host = host_on(line);
        host.command("U 1 Welcome");
        EXPECT_TRUE(host.select(0).answered);
        talk_through(host, tncemu.users_port, "CZ1PTY-1", "* CZ1PTY-1 *");
        EXPECT_EQ(stop(tncemu), 0);
    }
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0); // the link is gone
    std::filesystem::remove_all(dir);
}

} // namespace
