// The AGW driver against a soft TNC on a TCP port: the test plays Direwolf
// frame by frame (registrations answered, outstanding frames reported as it
// is told), or tncemu's AGW side answers, with its radio side under the
// test's hand. The station's byte stream is answered as terminal mode
// answers it; the wire carries AGW frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/link.h"
#include "platform/platform.h"
#include "tests/support/line_side_tnc.h"
#include "tests/support/platform_linux_test_support.h"
#include "tncemu/agw.h"
#include "tncemu/agw_frame.h"
#include "tncemu/tnc.h"

using platform_linux_test::command;
using platform_linux_test::drain;
using platform_linux_test::send_to_tnc;
using platform_linux_test::TestClock;
using platform_linux_test::wait_until;
namespace agw = tncemu::agw;

namespace {

// A soft TNC's AGW port, one application at a time. Played by the test, it
// answers registrations and outstanding-frame queries by itself and keeps
// every frame the driver sent; emulated, tncemu's AGW side answers.
class SoftTnc {
public:
    explicit SoftTnc(bool emulated = false) : emulated_(emulated), agw_(tnc_) {}

    std::string link() const { return "agw:127.0.0.1:" + std::to_string(line_.port()); }
    void with(const std::function<void(tncemu::Tnc&)>& act) {
        line_.with([&] { act(tnc_); });
    }
    // What the driver sent of one kind, in order ("" for every kind).
    std::vector<agw::Frame> sent(std::string_view kinds = "") {
        std::vector<agw::Frame> out;
        line_.with([&] {
            for (const agw::Frame& f : frames_)
                if (kinds.empty() || kinds.find(f.kind) != std::string_view::npos) out.push_back(f);
        });
        return out;
    }
    void forget_sent() {
        line_.with([&] { frames_.clear(); });
    }
    void send(const agw::Frame& f) { send_bytes(agw::encode(f)); }
    void send_bytes(const std::string& bytes) {
        line_.with([&] { to_app_ += bytes; });
    }
    // How many frames the soft TNC says it holds for a link.
    void hold(uint32_t frames) { holding_ = frames; }
    // The soft TNC restarts: the application's connection breaks.
    void restart() { line_.hang_up(); }
    int connections() const { return line_.connections(); }

private:
    std::string exchange(std::string_view bytes) {
        if (!bytes.empty()) received(bytes);
        if (emulated_) to_app_ += agw_.read_all();
        return std::exchange(to_app_, {});
    }

    void received(std::string_view bytes) {
        if (emulated_) agw_.write(bytes);
        std::vector<agw::Frame> frames;
        reader_.feed(bytes, &frames);
        for (agw::Frame& f : frames) {
            if (!emulated_ && f.kind == 'X') to_app_ += agw::encode(agw::Frame{0, 'X', 0, f.from, "", "\x01"});
            if (!emulated_ && f.kind == 'Y')
                to_app_ += agw::encode(agw::Frame{0, 'Y', 0, f.from, f.to, agw::number(holding_)});
            frames_.push_back(std::move(f));
        }
    }

    bool emulated_;
    tncemu::Tnc tnc_;
    tncemu::AgwSide agw_;
    agw::Reader reader_;
    std::vector<agw::Frame> frames_;
    std::string to_app_;
    std::atomic<uint32_t> holding_{0};
    // Declared after what it serves, so stopped first.
    test_support::LineSideTnc line_{[this](std::string_view in) { return exchange(in); },
                                    [this] {
                                        agw_.reset();
                                        reader_.reset();
                                    }};
};

// A pass of the station's main loop ends: the driver sends what the pass
// left and takes what came. (The station's idle wait would hold the test
// until something came for the station, which is not what most tests wait for.)
void rest() { linux_platform::tnc_link_pass_ended(); }

std::string select_until(int n, const std::string& text) { return platform_linux_test::select_until(n, text, rest); }

// Rests until the soft TNC has `count` frames of the kinds from the driver.
std::vector<agw::Frame> sent_until(SoftTnc& tnc, std::string_view kinds, size_t count) {
    std::vector<agw::Frame> frames;
    wait_until([&] {
        rest();
        frames = tnc.sent(kinds);
        return frames.size() >= count;
    });
    return frames;
}

std::vector<std::string> calls_of(const std::vector<agw::Frame>& frames) {
    std::vector<std::string> calls;
    for (const agw::Frame& f : frames) calls.push_back(std::string(1, f.kind) + " " + f.from);
    return calls;
}

using platform_linux_test::start_station;

agw::Frame from_remote(char kind, const std::string& remote, const std::string& own, std::string data = "") {
    return agw::Frame{0, kind, kind == 'D' ? agw::pid_text : uint8_t{0}, remote, own, std::move(data)};
}

class AgwDriver : public platform_linux_test::DriverTest {
protected:
    void open(SoftTnc& tnc) { DriverTest::open(tnc.link()); }
};

} // namespace

// The commands the driver answers itself get terminal mode's answers byte
// for byte (tncemu's terminal mode beside it), but for the own call, which
// is confirmed by an empty line, and the version, which is the soft TNC's.
TEST_F(AgwDriver, CommandsAreAnsweredAsInTerminalMode) {
    struct Row {
        std::string command;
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
        {"V", "* AGW SOFT TNC 1.0 *\r\n"},
        {"S0"},
        {"S9"},
        {"I CZ0SEC", "\r\n"},
        {"S10"},
        {"D"},
        {"S11"},
        {"S"},
        {"X"},
        {"S3"},
        {"D"},
        {"JHOST0"},
    };
    tncemu::Tnc terminal;
    SoftTnc tnc(true);
    open(tnc);
    wait_until([] { return command("V") == "* AGW SOFT TNC 1.0 *\r\n"; }); // the version has come
    for (const Row& row : rows) {
        terminal.host_write("\x1b" + row.command + "\r");
        const std::string in_terminal_mode = terminal.host_read_all();
        EXPECT_EQ(command(row.command), row.differs ? row.differs : in_terminal_mode) << row.command;
    }
}

// The own calls of the channels are registered once each; the box's call
// while channel 10 uses it; all of them again when the soft TNC restarts,
// and the links it held are gone with it.
TEST_F(AgwDriver, RegistersItsOwnCallsAndAgainAfterARestart) {
    SoftTnc tnc;
    open(tnc);
    start_station();
    EXPECT_EQ(calls_of(sent_until(tnc, "Xx", 2)), (std::vector<std::string>{"X CZ0MER", "X CZ0SEC"}));
    EXPECT_EQ(tnc.sent("R").size(), 1u) << "the version is asked for";
    EXPECT_EQ(tnc.sent("k").size(), 1u) << "raw frames are turned on";
    command("S10");
    command("I CZ0BOXU");
    command("I CZ0SEC");
    EXPECT_EQ(calls_of(sent_until(tnc, "Xx", 4)),
              (std::vector<std::string>{"X CZ0MER", "X CZ0SEC", "X CZ0BOXU", "x CZ0BOXU"}));

    tnc.send(from_remote('C', "CZ1ABC", "CZ0MER", "*** CONNECTED To Station CZ1ABC\r"));
    EXPECT_EQ(select_until(1, "CONNECTED"), "* (1) CONNECTED to CZ1ABC *\r\n");

    tnc.forget_sent();
    tnc.restart();
    EXPECT_EQ(calls_of(sent_until(tnc, "Xx", 2)), (std::vector<std::string>{"X CZ0MER", "X CZ0SEC"}));
    EXPECT_EQ(tnc.connections(), 2);
    EXPECT_EQ(tnc.sent("k").size(), 1u);
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

// A station connecting to the station's call takes the first free user
// channel; its path comes from the raw connect frame, the connect text goes
// to it, its lines reach the station with the line feed terminal mode
// adds, and the station's answer goes back in packets of at most 256 bytes.
// A connect to SecretCall takes channel 9; one with no channel free is
// refused. A frame too long for the driver is passed over.
TEST_F(AgwDriver, AConnectInTakesTheFirstFreeChannelOfTheCalledCall) {
    SoftTnc tnc(true);
    open(tnc);
    start_station();
    tncemu::ScriptedStation user(
        *[&] {
            tncemu::Tnc* t = nullptr;
            tnc.with([&](tncemu::Tnc& inner) { t = &inner; });
            return t;
        }(),
        "CZ1ABC-5 via CZ0NOD CZ1NOD");
    ASSERT_EQ(sent_until(tnc, "X", 2).size(), 2u);
    tnc.with([&](tncemu::Tnc&) {
        ASSERT_TRUE(user.connect());
        user.send("hello\r\n");
    });
    EXPECT_EQ(select_until(1, "hello"), "* (1) CONNECTED to CZ1ABC-5 via CZ0NOD CZ1NOD *\r\nhello\r\n");
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CZ1ABC-5 via CZ0NOD CZ1NOD *\r\n");
    std::string got;
    const auto user_got = [&](size_t size) {
        wait_until([&] {
            tnc.with([&](tncemu::Tnc&) { got += user.take_output(); });
            if (got.size() >= size) return true;
            rest();
            return false;
        });
    };
    const std::string connect_text = "Station, \"Help\" pomoc, \"Quit\" konec\r";
    user_got(connect_text.size());
    EXPECT_EQ(got, connect_text);

    // A full packet ends after its last CR; the rest waits for the end of the pass.
    send_to_tnc(std::string(100, 'a') + "\r" + std::string(400, 'b'));
    const auto packets = sent_until(tnc, "D", 4); // the connect text first
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1].data, std::string(100, 'a') + "\r");
    EXPECT_EQ(packets[2].data, std::string(256, 'b'));
    EXPECT_EQ(packets[3].data, std::string(144, 'b'));
    EXPECT_EQ(packets[1].from + ">" + packets[1].to, "CZ0MER>CZ1ABC-5");
    got.clear();
    user_got(501);
    EXPECT_EQ(got, std::string(100, 'a') + "\r" + std::string(400, 'b'));

    // The test plays the soft TNC from here: what it says beside tncemu's AGW side.
    std::string oversized = agw::encode(from_remote('D', "CZ1ABC-5", "CZ0MER"));
    oversized.replace(28, 4, agw::number(agw::max_data + 1));
    tnc.send_bytes(oversized + std::string(agw::max_data + 1, 'x'));
    tnc.send(from_remote('C', "CZ1SYS", "CZ0SEC", "*** CONNECTED To Station CZ1SYS\r"));
    EXPECT_EQ(select_until(9, "CONNECTED"), "* (9) CONNECTED to CZ1SYS *\r\n");
    tnc.forget_sent();
    for (int n = 2; n <= 8; ++n) {
        const std::string call = "CZ2AA" + std::to_string(n);
        tnc.send(from_remote('C', call, "CZ0MER", "*** CONNECTED To Station " + call + "\r"));
    }
    EXPECT_EQ(select_until(8, "CONNECTED"), "* (8) CONNECTED to CZ2AA8 *\r\n");
    tnc.send(from_remote('C', "CZ3LATE", "CZ0MER", "*** CONNECTED To Station CZ3LATE\r"));
    const auto refused = sent_until(tnc, "d", 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].from + ">" + refused[0].to, "CZ0MER>CZ3LATE");
}

// The station's connects go out with their node path; while one is under
// way the channel's status line names the called station. The soft TNC's
// word on the link becomes the report line the station knows.
TEST_F(AgwDriver, ConnectsOutAndTheSoftTncsEndingsBecomeReportLines) {
    struct Case {
        const char* what;
        bool connected_first;
        const char* disconnect_text;
        const char* report;
    } cases[] = {
        {"no answer after the retries", false, "*** DISCONNECTED RETRYOUT With CZ0BOX\r",
         "* (10) LINK FAILURE with CZ0BOX *\r\n"},
        {"busy", false, "*** DISCONNECTED From Station CZ0BOX\r", "* (10) LINK FAILURE with CZ0BOX *\r\n"},
        {"the box leaves", true, "*** DISCONNECTED From Station CZ0BOX\r", "* (10) DISCONNECTED fm CZ0BOX *\r\n"},
        {"the link breaks", true, "*** DISCONNECTED RETRYOUT With CZ0BOX\r", "* (10) LINK FAILURE with CZ0BOX *\r\n"},
    };
    SoftTnc tnc;
    open(tnc);
    start_station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tnc.forget_sent();
        command("S10");
        command("I CZ0BOXU");
        EXPECT_EQ(command("C CZ0BOX via CZ0NOD"), "");
        EXPECT_EQ(command("S10"), "* CHANNEL 10 *\r\n* CZ0BOX via CZ0NOD *\r\n");
        const auto connects = sent_until(tnc, "v", 1);
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].from + ">" + connects[0].to, "CZ0BOXU>CZ0BOX");
        EXPECT_EQ(connects[0].data, agw::digi_list({"CZ0NOD"}));
        if (c.connected_first) {
            tnc.send(from_remote('C', "CZ0BOX", "CZ0BOXU", "*** CONNECTED With Station CZ0BOX\r"));
            EXPECT_EQ(select_until(10, "CONNECTED"), "* (10) CONNECTED to CZ0BOX via CZ0NOD *\r\n");
        }
        tnc.send(from_remote('d', "CZ0BOX", "CZ0BOXU", c.disconnect_text));
        EXPECT_EQ(select_until(10, "*\r\n"), c.report);
        EXPECT_EQ(command("S10"), "* CHANNEL 10 *\r\n* CHANNEL NOT CONNECTED *\r\n");
        command("I CZ0SEC");
    }
}

// While the soft TNC holds too many frames for a link, the station's data
// waits in the driver, and once it holds as much as the driver keeps, the
// station may not send until the soft TNC has taken it. A disconnect is
// answered at once, but reaches the soft TNC only after everything sent
// before it has been taken.
TEST_F(AgwDriver, MaySendIsHeldBackWhileTheSoftTncHoldsTooMuch) {
    SoftTnc tnc;
    open(tnc);
    start_station();
    tnc.hold(50);
    tnc.send(from_remote('C', "CZ1ABC", "CZ0MER", "*** CONNECTED To Station CZ1ABC\r"));
    select_until(1, "CONNECTED");
    sent_until(tnc, "D", 1); // the connect text
    const std::string sent = platform_linux_test::send_until_held();
    EXPECT_FALSE(pf_tnc_tx_ready()) << "the station must wait";
    EXPECT_GE(sent.size(), 16u * 1024);
    EXPECT_LE(tnc.sent("D").size(), 1u + 8u) << "no more packets than the soft TNC may hold";

    tnc.hold(0);
    std::string arrived;
    wait_until([&] {
        arrived.clear();
        const auto packets = tnc.sent("D");
        for (size_t i = 1; i < packets.size(); ++i) arrived += packets[i].data;
        if (arrived.size() >= sent.size()) return true;
        rest();
        return false;
    });
    EXPECT_EQ(arrived, sent);
    EXPECT_TRUE(wait_until(pf_tnc_tx_ready));

    tnc.hold(50);
    send_to_tnc("bye\r");
    EXPECT_EQ(command("D"), "* (1) DISCONNECTED fm CZ1ABC *\r\n");
    EXPECT_FALSE(wait_until(
        [&] {
            rest();
            return !tnc.sent("d").empty();
        },
        std::chrono::milliseconds(300)))
        << "the soft TNC still holds packets for the link";
    tnc.hold(0);
    const auto all = sent_until(tnc, "d", 1);
    ASSERT_FALSE(all.empty());
    const auto packets = tnc.sent("Dd");
    EXPECT_EQ(packets.back().kind, 'd');
    EXPECT_EQ(packets[packets.size() - 2].data, "bye\r") << "the disconnect after the last packet";
}

// A soft TNC that never takes a closing link's packets holds its
// disconnect back for twenty seconds on the driver's clock, and no longer.
TEST_F(AgwDriver, ADisconnectWaitsTwentySecondsOnItsClockForTheLinksPackets) {
    linux_platform::tnc_link_use_clock(clock_);
    SoftTnc tnc;
    open(tnc);
    start_station();
    tnc.hold(50);
    tnc.send(from_remote('C', "CZ1ABC", "CZ0MER", "*** CONNECTED To Station CZ1ABC\r"));
    select_until(1, "CONNECTED");
    clock_.stand();
    send_to_tnc("bye\r");
    EXPECT_EQ(command("D"), "* (1) DISCONNECTED fm CZ1ABC *\r\n");
    clock_.advance(std::chrono::seconds(19));
    for (int i = 0; i < 200; ++i) pf_tnc_rx_waiting();
    EXPECT_TRUE(tnc.sent("d").empty()) << "the disconnect went before its time";
    clock_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(wait_until([&] {
        pf_tnc_rx_waiting();
        return !tnc.sent("d").empty();
    }));
}

// Channel 0's data goes out as UI frames, one a line, to the destination
// via its nodes; without nodes as plain UI frames.
TEST_F(AgwDriver, ChannelZerosDataGoesOutAsUiFrames) {
    SoftTnc tnc;
    open(tnc);
    start_station();
    send_to_tnc("CZ0MER via CZ0NOD CZ0NOX - Station\rsecond\r");
    command("C INFO");
    send_to_tnc("plain\r");
    drain();
    const auto frames = sent_until(tnc, "MV", 3);
    ASSERT_EQ(frames.size(), 3u);
    const std::string via = agw::digi_list({"CZ0NOD", "CZ0NOX"});
    EXPECT_EQ(frames[0].kind, 'V');
    EXPECT_EQ(frames[0].from + ">" + frames[0].to, "CZ0MER>INFO");
    EXPECT_EQ(frames[0].data, via + "CZ0MER via CZ0NOD CZ0NOX - Station\r");
    EXPECT_EQ(frames[1].data, via + "second\r");
    EXPECT_EQ(frames[2].kind, 'M');
    EXPECT_EQ(frames[2].data, "plain\r");
    EXPECT_EQ(frames[2].pid, agw::pid_text);
}
