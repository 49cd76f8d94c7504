// The host-mode driver against tncemu's host mode: the station's byte
// stream is answered as terminal mode answers it, while the wire carries
// host frames. The TNC runs in a thread of its own, as a real TNC runs
// beside the station; the test acts on its radio side under its lock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/hostmode_answer.h"
#include "platform/linux/tnc/link.h"
#include "platform/linux/tnc/poll_schedule.h"
#include "platform/platform.h"
#include "tests/support/line_side_tnc.h"
#include "tests/support/platform_linux_test_support.h"
#include "tncemu/channel_model.h"
#include "tncemu/host_mode.h"
#include "tncemu/tnc.h"

using platform_linux_test::command;
using platform_linux_test::drain;
using platform_linux_test::send_to_tnc;
using platform_linux_test::TestClock;
using platform_linux_test::wait_until;

namespace {

// tncemu's host mode on the line side of a TCP port.
class HostModeTnc {
public:
    explicit HostModeTnc(bool extended_poll = true) : host_(tnc_, extended_poll) {}

    std::string link() const { return "hostmode:tcp:127.0.0.1:" + std::to_string(line_.port()); }
    // Acts on the TNC (its radio side, or its host side as a previous run left it).
    void with(const std::function<void(tncemu::Tnc&, tncemu::HostSide&)>& act) {
        line_.with([&] { act(tnc_, host_); });
    }
    // The line to the host breaks; the TNC keeps its state.
    void hang_up() { line_.hang_up(); }
    size_t bytes_from_host() const { return line_.bytes_from_host(); }
    int connections() const { return line_.connections(); }

private:
    tncemu::Tnc tnc_;
    tncemu::HostSide host_;
    // Declared after what it serves, so stopped first.
    test_support::LineSideTnc line_{[this](std::string_view in) {
                                        if (!in.empty()) host_.write(in);
                                        return host_.read_all();
                                    },
                                    [this] { host_.reset(); }};
};

// A station on the radio side that keeps each piece the host sent apart.
class RecordingPeer : public tncemu::Peer {
public:
    void received(std::string_view bytes) override { pieces.emplace_back(bytes); }
    void disconnected() override { gone = true; }
    std::vector<std::string> pieces;
    bool gone = false;
};

// The station at rest between passes, as its main loop rests.
void rest() {
    linux_platform::tnc_link_pass_ended();
    pf_idle();
}

std::string select_until(int n, const std::string& text) { return platform_linux_test::select_until(n, text, rest); }

class HostModeDriver : public platform_linux_test::DriverTest {
protected:
    void open(HostModeTnc& tnc) { DriverTest::open(tnc.link()); }
};

} // namespace

// The station's commands get the answers terminal mode gives them, byte
// for byte: the same command rows on tncemu's terminal mode and through
// the driver on its host mode. JHOST0 never reaches the TNC from the station.
TEST_F(HostModeDriver, CommandsAreAnsweredAsInTerminalMode) {
    struct Row {
        std::string command;
        // Where the driver answers otherwise: an own call is confirmed by an
        // empty line (no TNC message), a connect on a linked channel in the
        // TNC's own words.
        const char* differs = nullptr;
    };
    const std::vector<Row> rows = {
        {"S0"},
        {"I CZ0MER", "\r\n"},
        {"Y 32"},
        {"O 7"},
        {"M N"},
        {"C INFO CZ0NOD CZ0NOX"},
        {"U 1 Station, \"Help\" pomoc"},
        {"V"},
        {"S0"},
        {"S9"},
        {"I CZ0SEC", "\r\n"},
        {"S10"},
        {"C CZ0BOX via CZ0NOD"},
        {"S10"},
        {"C CZ0BOX", "* CHANNEL ALREADY CONNECTED *\r\n"},
        {"D"},
        {"D"},
        {"C CZ9NON"},
        {"S10"},
        {"S11"},
        {"S"},
        {"X"},
        {"S3"},
        {"D"},
        {"JHOST0", "* INVALID COMMAND *\r\n"},
    };
    tncemu::Tnc terminal;
    tncemu::ScriptedStation terminal_box(terminal, "CZ0BOX");
    terminal_box.listen();
    HostModeTnc tnc;
    tncemu::ScriptedStation box(
        *[&] {
            tncemu::Tnc* t = nullptr;
            tnc.with([&](tncemu::Tnc& inner, tncemu::HostSide&) { t = &inner; });
            return t;
        }(),
        "CZ0BOX");
    tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) { box.listen(); });
    open(tnc);
    for (const Row& row : rows) {
        terminal.host_write("\x1b" + row.command + "\r");
        const std::string in_terminal_mode = terminal.host_read_all();
        EXPECT_EQ(command(row.command), row.differs ? row.differs : in_terminal_mode) << row.command;
    }
    std::string own_call;
    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide& host) {
        own_call = t.my_call(9);
        EXPECT_TRUE(host.in_host_mode());
    });
    EXPECT_EQ(own_call, "CZ0SEC");
    // An orderly end leaves the TNC in terminal mode.
    linux_platform::tnc_link_close();
    tnc.with([&](tncemu::Tnc&, tncemu::HostSide& host) { EXPECT_FALSE(host.in_host_mode()); });
}

// A station's connect, its lines and its disconnect are handed over behind
// the selection of its channel, lines ending in CR LF as terminal mode
// shows them; what the station sends it gets in frames of at most 256
// bytes, a full frame ending after its last CR.
TEST_F(HostModeDriver, DataBothWaysAndLinkReportsBehindTheSelection) {
    HostModeTnc tnc;
    RecordingPeer peer;
    open(tnc);
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CHANNEL NOT CONNECTED *\r\n");
    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide&) {
        tncemu::Address address;
        tncemu::parse_address("CZ1ABC-5 via CZ0NOD", &address);
        ASSERT_EQ(t.connect_in(&peer, address), 1);
        t.peer_send(1, "hello\r\n");
        t.peer_send(1, "two\r\nlines\r\n");
    });
    EXPECT_EQ(select_until(1, "lines"), "* (1) CONNECTED to CZ1ABC-5 via CZ0NOD *\r\nhello\r\ntwo\r\nlines\r\n");
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CZ1ABC-5 via CZ0NOD *\r\n");

    const std::string first(100, 'a'), second(199, 'b'), long_run(600, 'c');
    send_to_tnc(first + "\r" + second + "\r");
    drain();
    send_to_tnc(long_run);
    drain();
    std::vector<std::string> pieces;
    wait_until([&] {
        rest();
        tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) { pieces = peer.pieces; });
        return pieces.size() >= 5;
    });
    EXPECT_EQ(pieces, (std::vector<std::string>{first + "\r", second + "\r", std::string(256, 'c'),
                                                std::string(256, 'c'), std::string(88, 'c')}));

    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide&) { t.peer_disconnect(1); });
    EXPECT_EQ(select_until(1, "DISCONNECTED"), "* (1) DISCONNECTED fm CZ1ABC-5 *\r\n");
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

// A TNC that a previous run left in host mode, even in the middle of a
// frame, is found in step again; so is one without the extended poll.
TEST_F(HostModeDriver, FindsItsFootingWithATncLeftInHostModeOrWithoutTheExtendedPoll) {
    struct Case {
        const char* what;
        bool extended_poll;
        std::string left_behind;
    } cases[] = {
        {"terminal mode", true, ""},
        {"host mode", true, "\x1bJHOST1\r"},
        {"host mode, half a frame", true, std::string("\x1bJHOST1\r\x01\x01\x40xyz", 11)},
        {"no extended poll", false, ""},
        {"no extended poll, host mode", false, "\x1bJHOST1\r"},
    };
    for (const Case& c : cases) {
        HostModeTnc tnc(c.extended_poll);
        tncemu::ScriptedStation user(
            *[&] {
                tncemu::Tnc* t = nullptr;
                tnc.with([&](tncemu::Tnc& inner, tncemu::HostSide& host) {
                    t = &inner;
                    host.write(c.left_behind);
                    (void)host.read_all();
                });
                return t;
            }(),
            "CZ1USR");
        open(tnc);
        EXPECT_EQ(command("V"), "* tncemu terminal-mode TNC emulator 1.0 *\r\n") << c.what;
        tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) {
            user.connect();
            user.send_line("ping");
        });
        EXPECT_EQ(select_until(1, "ping"), "* (1) CONNECTED to CZ1USR *\r\nping\r\n") << c.what;
        send_to_tnc("pong\r");
        drain();
        std::string out;
        wait_until([&] {
            rest();
            tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) { out += user.take_output(); });
            return out == "pong\r";
        });
        EXPECT_EQ(out, "pong\r") << c.what;
        tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) { user.disconnect(); });
        linux_platform::tnc_link_close();
    }
}

// The line drops while a station is connected and its link ends meanwhile:
// the reopened link resynchronises, hands over what came meanwhile and
// shows the channel as it is.
TEST_F(HostModeDriver, ALinkThatDropsAndComesBack) {
    HostModeTnc tnc;
    RecordingPeer peer;
    open(tnc);
    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide&) {
        tncemu::Address address;
        tncemu::parse_address("CZ1ABC", &address);
        t.connect_in(&peer, address);
    });
    EXPECT_EQ(select_until(1, "CONNECTED"), "* (1) CONNECTED to CZ1ABC *\r\n");
    tnc.hang_up();
    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide&) {
        t.peer_send(1, "while away\r\n");
        t.peer_disconnect(1);
    });
    EXPECT_TRUE(wait_until([&] {
        rest();
        return tnc.connections() == 2;
    }));
    EXPECT_EQ(select_until(1, "DISCONNECTED"), "while away\r\n* (1) DISCONNECTED fm CZ1ABC *\r\n");
    EXPECT_TRUE(linux_platform::tnc_link_up());
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

// Eight stations send lines at random moments while the station selects
// its channels pass after pass: every line arrives, whole and in order, and
// nothing but their data comes behind a selection.
TEST_F(HostModeDriver, LinesThatCrossTheSelectionsAreNeverLost) {
    constexpr int stations = 8, lines_each = 150;
    HostModeTnc tnc;
    std::vector<std::unique_ptr<tncemu::ScriptedStation>> users;
    tnc.with([&](tncemu::Tnc& t, tncemu::HostSide&) {
        for (int i = 0; i < stations; ++i) {
            users.push_back(std::make_unique<tncemu::ScriptedStation>(t, "CZ1U" + std::to_string(i)));
            users.back()->connect();
        }
    });
    open(tnc);
    for (int n = 1; n <= stations; ++n) {
        EXPECT_EQ(select_until(n, "CONNECTED"),
                  "* (" + std::to_string(n) + ") CONNECTED to CZ1U" + std::to_string(n - 1) + " *\r\n");
    }
    std::atomic<bool> typing_done{false};
    std::thread typists([&] {
        std::mt19937 random(15);
        for (int k = 0; k < lines_each; ++k) {
            for (int i = 0; i < stations; ++i) {
                tnc.with([&](tncemu::Tnc&, tncemu::HostSide&) {
                    users[static_cast<size_t>(i)]->send_line("line " + std::to_string(k));
                });
                if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 700));
            }
        }
        typing_done = true;
    });
    std::vector<std::string> seen(stations + 1);
    const std::string last = "line " + std::to_string(lines_each - 1) + "\r\n";
    wait_until(
        [&] {
            for (int n = 1; n <= stations; ++n) {
                const std::string answer = command("S" + std::to_string(n));
                const std::string status =
                    "* CHANNEL " + std::to_string(n) + " *\r\n* CZ1U" + std::to_string(n - 1) + " *\r\n";
                if (!answer.starts_with(status)) {
                    ADD_FAILURE() << "selection answered " << answer;
                    return true;
                }
                seen[static_cast<size_t>(n)] += answer.substr(status.size());
            }
            rest();
            return typing_done && std::ranges::all_of(seen.begin() + 1, seen.end(),
                                                      [&](const std::string& s) { return s.ends_with(last); });
        },
        std::chrono::seconds(60));
    typists.join();
    for (int n = 1; n <= stations; ++n) {
        std::string expected;
        for (int k = 0; k < lines_each; ++k) expected += "line " + std::to_string(k) + "\r\n";
        EXPECT_EQ(seen[static_cast<size_t>(n)], expected) << "channel " << n;
    }
}

// An idle link is polled on the driver's clock, one extended poll (four
// bytes) each time one falls due and none while the clock stands: at rest
// four a second.
TEST_F(HostModeDriver, AnIdleLinkIsPolledOnItsClockFourTimesASecond) {
    using linux_platform::PollSchedule;
    linux_platform::tnc_link_use_clock(clock_);
    HostModeTnc tnc;
    open(tnc);
    command("V"); // in step, on the steady clock so far
    clock_.stand();
    // No poll in flight, and the next one not due yet.
    const auto quiet = [] { return linux_platform::tnc_link_service_due_in() <= PollSchedule::idle; };
    const auto served_until = [&](size_t bytes) {
        return wait_until([&] {
            pf_tnc_rx_waiting();
            return tnc.bytes_from_host() >= bytes && quiet();
        });
    };
    clock_.advance(std::chrono::seconds(1)); // the brisk polls after the command are over
    ASSERT_TRUE(served_until(tnc.bytes_from_host() + 4));
    size_t polled = tnc.bytes_from_host();
    for (int i = 0; i < 12; ++i) { // from a poll every 0.5 ms, slower after each, to the idle pace
        clock_.advance(PollSchedule::idle);
        ASSERT_TRUE(served_until(polled + 4)) << i;
        polled += 4;
        EXPECT_EQ(tnc.bytes_from_host(), polled) << "one poll each time one is due, " << i;
    }
    clock_.advance(PollSchedule::idle - std::chrono::milliseconds(1));
    for (int i = 0; i < 200; ++i) pf_tnc_rx_waiting();
    EXPECT_EQ(tnc.bytes_from_host(), polled) << "polled before it was due";
    clock_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(served_until(polled + 4));
    EXPECT_EQ(tnc.bytes_from_host(), polled + 4);
}

// What the channel model shows of a TNC's link status messages, as the
// driver reads them, and of the broadcast destination, as the station
// parses them.
TEST(HostModeLinkStatus, BecomesTheReportLineAndTheStatusLine) {
    struct Quiet : tncemu::RadioSide {
        tncemu::Answer set_own_call(int, std::string_view) override { return {}; }
        tncemu::Answer connect(int, const tncemu::Address&) override { return {}; }
        tncemu::Answer disconnect(int) override { return {}; }
        void send(int, std::string_view) override {}
        tncemu::Answer set_broadcast_destination(const tncemu::Address&) override { return {}; }
        tncemu::Answer set_connect_text(std::string_view) override { return {}; }
        tncemu::Answer set_parameter(int, char, std::string_view) override { return {}; }
        tncemu::Answer version() override { return {}; }
    } quiet;
    struct Case {
        const char* message;
        const char* report;
        const char* status_line;
    } cases[] = {
        {"(2) CONNECTED to CZ1ABC-5 via CZ0NOD CZ0NOX", "* (2) CONNECTED to CZ1ABC-5 via CZ0NOD CZ0NOX *\r\n",
         "* CZ1ABC-5 via CZ0NOD CZ0NOX *\r\n"},
        {"(2) DISCONNECTED fm CZ1ABC-5", "* (2) DISCONNECTED fm CZ1ABC-5 *\r\n", "* CHANNEL NOT CONNECTED *\r\n"},
        {"(2) LINK FAILURE with CZ1ABC", "* (2) LINK FAILURE with CZ1ABC *\r\n", "* CHANNEL NOT CONNECTED *\r\n"},
        {"(2) BUSY fm CZ1ABC", "* (2) LINK FAILURE with CZ1ABC *\r\n", "* CHANNEL NOT CONNECTED *\r\n"},
        {"(2) LINK RESET fm CZ1ABC", "* (2) LINK RESET fm CZ1ABC *\r\n", "* CZ1OLD *\r\n"},
        {"(2) CONNECTED to CZ1\x07X\x1b", "* (2) CONNECTED to CZ1X *\r\n", "* CZ1X *\r\n"},
    };
    for (const Case& c : cases) {
        tncemu::ChannelModel model(quiet);
        model.event(2, linux_platform::hostmode::link_event("(2) CONNECTED to CZ1OLD"));
        model.take_stored(2);
        model.event(2, linux_platform::hostmode::link_event(c.message));
        model.write("\x1bS2\r");
        EXPECT_EQ(model.read_all(), std::string("* CHANNEL 2 *\r\n") + c.status_line + c.report) << c.message;
    }
    tncemu::ChannelModel model(quiet);
    model.event(3, linux_platform::hostmode::link_event("(3) CONNECTED to " + std::string(5000, 'A')));
    model.write("\x1bS3\r");
    EXPECT_LE(model.read_all().size(), 20 + 120 + 2 * 6 + tncemu::ChannelModel::max_report_words);
    model.write(
        "\x1bS0\r\x1b"
        "C info via cz0nod cz0nox\r");
    model.read_all();
    model.write("\x1bS0\r");
    EXPECT_EQ(model.read_all(), "* CHANNEL 0 *\r\n* INFO via CZ0NOD CZ0NOX *\r\n");
}
