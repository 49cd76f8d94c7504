// tncemu's KISS side as a host running its own AX.25 meets it: KISS frames
// in, the emulated stations' frames out, byte for byte, on a test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "ax25/ax25_frame.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "tests/support/ax25_test_support.h"
#include "tests/support/tncemu_kiss_host.h"
#include "tncemu/kiss_side.h"
#include "tncemu/tnc.h"

namespace {

using namespace std::string_literals;
using ax25_test::call;
using tncemu_test::KissHost;
namespace kiss = ax25::kiss;

// "CZ1ABC-5>CZ0MER via CZ1NOD-3* SABM cmd P", then ": info" for I and UI frames.
std::string shown(const ax25::Frame& f) {
    std::string text = ax25::to_string(f.source) + ">" + ax25::to_string(f.destination);
    for (size_t i = 0; i < f.digipeaters.size(); ++i)
        text +=
            (i == 0 ? " via " : " ") + ax25::to_string(f.digipeaters[i].call) + (f.digipeaters[i].repeated ? "*" : "");
    text += " " + ax25_test::TestRadio::describe(f);
    if (f.type == ax25::Type::I || f.type == ax25::Type::UI) text += ": " + f.info;
    return text;
}

ax25::Frame frame(const char* from, const char* to, ax25::Type type, ax25::Role role, bool pf = false,
                  std::vector<const char*> path = {}) {
    ax25::Frame f;
    f.source = call(from);
    f.destination = call(to);
    for (const char* node : path) f.digipeaters.push_back({call(node), false});
    f.type = type;
    f.role = role;
    f.poll_final = pf;
    return f;
}

ax25::Frame i_frame(const char* from, const char* to, uint8_t ns, uint8_t nr, std::string info) {
    ax25::Frame f = frame(from, to, ax25::Type::I, ax25::Role::command);
    f.ns = ns;
    f.nr = nr;
    f.info = std::move(info);
    return f;
}

// The emulated TNC with its KISS side on a clock the test moves.
struct Bench {
    explicit Bench(const char* host_call = nullptr) : side(tnc, host_call ? call(host_call) : ax25::Call{}) {
        tnc.set_clock([this] { return std::chrono::milliseconds(now); });
    }
    void send(const ax25::Frame& f, uint8_t port = 0) { side.write(kiss::encode_data(port, ax25::build(f))); }
    // What the TNC handed the host since the last call, one frame a line.
    std::vector<std::string> heard() {
        std::vector<kiss::Frame> frames;
        decoder.feed(side.read_all(), &frames);
        std::vector<std::string> out;
        for (const kiss::Frame& k : frames) {
            ax25::Frame f;
            EXPECT_EQ(k.port, 0);
            EXPECT_EQ(k.command, 0);
            out.push_back(ax25::parse(k.data, &f) ? shown(f) : "unparsed");
        }
        return out;
    }
    void advance_to_due() { now += side.wait_ms(1000000); }

    ax25::Time now = 0;
    tncemu::Tnc tnc;
    tncemu::KissSide side;
    kiss::Decoder decoder;
};

using Lines = std::vector<std::string>;

} // namespace

// A radio user connects in through its path: its SABM, byte for byte, goes
// to the host call with the nodes in the order the frame passed them, each
// marked repeated. Lines go both ways as I frames, acknowledged; the host's
// DISC ends the user's link.
TEST(TncemuKiss, AUserConnectsInThroughItsPathAndTalks) {
    Bench b("CZ0MER");
    tncemu::ScriptedStation user(b.tnc, "CZ1ABC-5 via CZ0NOD CZ1NOD-3");
    ASSERT_TRUE(user.connect());
    EXPECT_EQ(b.side.read_all(),
              "\xc0\x00"
              "\x86\xb4\x60\x9a\x8a\xa4\xe0"
              "\x86\xb4\x62\x82\x84\x86\x6a"
              "\x86\xb4\x62\x9c\x9e\x88\xe6"
              "\x86\xb4\x60\x9c\x9e\x88\xe1"
              "\x3f\xc0"s);

    user.send_line("early"); // typed before the link is up: waits for it
    b.send(frame("CZ0MER", "CZ1ABC-5", ax25::Type::UA, ax25::Role::response, true, {"CZ1NOD-3", "CZ0NOD"}));
    EXPECT_EQ(b.heard(), (Lines{"CZ1ABC-5>CZ0MER via CZ1NOD-3* CZ0NOD* I s=0 r=0 cmd: early\r"}));
    user.send("hello\r\nsecond\r\n");
    EXPECT_EQ(b.heard(), (Lines{"CZ1ABC-5>CZ0MER via CZ1NOD-3* CZ0NOD* I s=1 r=0 cmd: hello\rsecond\r"}));

    ax25::Frame answer = i_frame("CZ0MER", "CZ1ABC-5", 0, 2, "answer\r");
    answer.digipeaters = {{call("CZ1NOD-3"), false}, {call("CZ0NOD"), false}};
    b.send(answer);
    EXPECT_EQ(user.take_output(), "answer\r");
    EXPECT_EQ(b.heard(), Lines{}) << "the acknowledgement waits for more";
    b.advance_to_due();
    EXPECT_EQ(b.heard(), (Lines{"CZ1ABC-5>CZ0MER via CZ1NOD-3* CZ0NOD* RR r=1 res"}));

    b.send(frame("CZ0MER", "CZ1ABC-5", ax25::Type::DISC, ax25::Role::command, true, {"CZ1NOD-3", "CZ0NOD"}));
    EXPECT_EQ(b.heard(), (Lines{"CZ1ABC-5>CZ0MER via CZ1NOD-3* CZ0NOD* UA res F"}));
    EXPECT_FALSE(user.is_connected());
}

// The host calls stations: one that is there takes the link on a free
// channel from the top and speaks first; one busy on another link refuses
// with DM; a call nobody has is silence. The station's own end of the link
// is a DISC.
TEST(TncemuKiss, TheHostCallsStationsThatAnswerRefuseOrAreNotThere) {
    Bench b("CZ0MER");
    tncemu::ScriptedStation box(b.tnc, "CZ0BOX");
    box.listen();
    b.send(frame("CZ0MER-1", "CZ0BOX", ax25::Type::SABM, ax25::Role::command, true, {"CZ0NOD"}));
    EXPECT_EQ(b.heard(), (Lines{"CZ0BOX>CZ0MER-1 via CZ0NOD* UA res F"}));
    ASSERT_TRUE(box.is_connected());
    EXPECT_EQ(box.channel(), 10);
    EXPECT_EQ(b.tnc.my_call(10), "CZ0MER-1");

    box.send_line("challenge");
    ax25::Frame command = i_frame("CZ0MER-1", "CZ0BOX", 0, 1, "login\r");
    command.poll_final = true;
    command.digipeaters = {{call("CZ0NOD"), false}};
    b.send(command);
    EXPECT_EQ(b.heard(), (Lines{"CZ0BOX>CZ0MER-1 via CZ0NOD* I s=0 r=0 cmd: challenge\r",
                                "CZ0BOX>CZ0MER-1 via CZ0NOD* RR r=1 res F"}));
    EXPECT_EQ(box.take_output(), "login\r");

    b.send(frame("CZ0MER-2", "CZ0BOX", ax25::Type::SABM, ax25::Role::command, true));
    EXPECT_EQ(b.heard(), (Lines{"CZ0BOX>CZ0MER-2 DM res F"})) << "the box is on a link already";
    b.send(frame("CZ0MER", "CZ9NON", ax25::Type::SABM, ax25::Role::command, true));
    b.send(i_frame("CZ0MER", "CZ9NON", 0, 0, "anyone?\r"));
    EXPECT_EQ(b.heard(), Lines{}) << "nobody there, and no echo of the host's frames";

    box.disconnect();
    EXPECT_EQ(b.heard(), (Lines{"CZ0BOX>CZ0MER-1 via CZ0NOD* DISC cmd P"})) << "after its I frame is acknowledged";
    b.send(frame("CZ0MER-1", "CZ0BOX", ax25::Type::UA, ax25::Role::response, true, {"CZ0NOD"}));
    b.send(frame("CZ0MER-1", "CZ0BOX", ax25::Type::SABM, ax25::Role::command, true, {"CZ0NOD"}));
    EXPECT_EQ(b.heard(), (Lines{"CZ0BOX>CZ0MER-1 via CZ0NOD* UA res F"})) << "free again";
    EXPECT_TRUE(box.is_connected());
}

// Without a call given, radio users connect to the first source the host
// was heard from; before that they are turned away unheard. UI frames are
// the broadcasts, parameter frames are kept; other ports are not this TNC's.
TEST(TncemuKiss, HostCallUiFramesParametersAndOtherPorts) {
    Bench b;
    tncemu::ScriptedStation early(b.tnc, "CZ1EAR");
    ASSERT_TRUE(early.connect());
    EXPECT_EQ(b.heard(), Lines{});
    EXPECT_FALSE(early.is_connected());

    ax25::Frame beacon = frame("CZ0MER-1", "INFO", ax25::Type::UI, ax25::Role::command, false, {"CZ0NOD"});
    beacon.info = "beacon\r";
    b.side.write(kiss::encode_data(1, ax25::build(beacon)) + "\xc0\x00garbage\xc0"s);
    EXPECT_EQ(b.tnc.take_broadcasts(), "") << "port 1, and no AX.25 frame";
    b.send(beacon);
    EXPECT_EQ(b.tnc.take_broadcasts(), "beacon\r");
    EXPECT_EQ(b.tnc.broadcast_destination(), "INFO via CZ0NOD");
    EXPECT_EQ(ax25::to_string(b.side.host_call()), "CZ0MER-1");

    tncemu::ScriptedStation user(b.tnc, "CZ1ABC");
    ASSERT_TRUE(user.connect());
    EXPECT_EQ(b.heard(), (Lines{"CZ1ABC>CZ0MER-1 SABM cmd P"}));

    const kiss::PortParameters set{10, 255, 5, 2, true};
    b.side.write(kiss::encode_parameters(1, kiss::PortParameters{50, 1, 50, 50, false}));
    b.side.write(kiss::encode_parameters(0, set) + kiss::encode(kiss::Frame{0, 6, "TXBUF"}) + kiss::encode_exit());
    const kiss::PortParameters& kept = b.side.parameters();
    EXPECT_EQ(kept.tx_delay, 10);
    EXPECT_EQ(kept.persistence, 255);
    EXPECT_EQ(kept.slot_time, 5);
    EXPECT_EQ(kept.tx_tail, 2);
    EXPECT_TRUE(kept.full_duplex);
    EXPECT_EQ(b.heard(), Lines{});
}

// The stations' timers run on the TNC's clock: a connect the host never
// answers is tried N2 times, T1 apart, and then the user's link is over.
TEST(TncemuKiss, AConnectTheHostNeverAnswersFailsAfterItsTries) {
    Bench b("CZ0MER");
    tncemu::ScriptedStation user(b.tnc, "CZ1ABC");
    ASSERT_TRUE(user.connect());
    Lines sent = b.heard();
    EXPECT_EQ(b.side.wait_ms(1000), 1000) << "bounded by the caller";
    const int t1 = b.side.wait_ms(100000);
    EXPECT_GE(t1, 1000);
    b.now += t1 - 1;
    EXPECT_EQ(b.heard(), Lines{}) << "not before T1";
    for (int i = 0; i < 20 && user.is_connected(); ++i) {
        b.advance_to_due();
        const Lines more = b.heard();
        sent.insert(sent.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(user.is_connected());
    EXPECT_EQ(std::ranges::count(sent, "CZ1ABC>CZ0MER SABM cmd P"), ax25::LinkParameters{}.retries);
    EXPECT_EQ(b.side.wait_ms(1000), 1000) << "no timer left";
}

namespace {

// Frames both ways until both sides are quiet, then time on to the next
// timer, until done() or the time limit.
template <typename Done>
void run(Bench& b, KissHost& host, Done done, ax25::Time limit) {
    while (b.now < limit) {
        for (int round = 0; round < 1000; ++round) {
            const std::string to_tnc = host.take_line();
            if (!to_tnc.empty()) b.side.write(to_tnc);
            const std::string to_host = b.side.read_all();
            if (to_tnc.empty() && to_host.empty()) break;
            host.from_tnc(to_host, b.now);
        }
        if (done()) return;
        b.now = std::min({host.port.next_due(), b.now + b.side.wait_ms(60000), limit});
        host.tick(b.now);
    }
}

std::string numbered(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the long text\r";
    return text;
}

} // namespace

// Against a host's AX.25 stack: more than a link holds goes both ways whole
// and in order, in windows of I frames; the user's leaving ends the link.
TEST(TncemuKiss, AHostStackAndAUserExchangeLongTextsWholeAndInOrder) {
    Bench b("CZ0MER");
    KissHost host(call("CZ0MER"));
    tncemu::ScriptedStation user(b.tnc, "CZ1ABC-2 via CZ0NOD");
    ASSERT_TRUE(user.connect());
    const std::string from_user = numbered(1000); // beyond what a link holds at once
    std::string to_host;
    for (char c : from_user) {
        to_host.push_back(c);
        if (c == '\r') to_host.push_back('\n'); // as terminal mode shows it
    }
    user.send(to_host);
    ax25::Link* link = nullptr;
    run(
        b, host, [&] { return (link = host.port.find(call("CZ0MER"), call("CZ1ABC-2"))) != nullptr; }, 60000);
    ASSERT_NE(link, nullptr);
    const std::string from_host = numbered(100);
    ASSERT_TRUE(link->send(from_host, b.now));

    std::string received, at_user;
    bool ended = false;
    auto take = [&] {
        for (ax25::PortEvent& e : std::exchange(host.events, {})) {
            if (e.event.kind == ax25::LinkEvent::Kind::data) received += e.event.data;
            ended = ended || e.event.kind == ax25::LinkEvent::Kind::disconnected;
        }
        at_user += user.take_output();
    };
    run(
        b, host,
        [&] {
            take();
            return received.size() >= from_user.size() && at_user.size() >= from_host.size();
        },
        3600000);
    EXPECT_EQ(received, from_user);
    EXPECT_EQ(at_user, from_host);

    user.disconnect();
    run(
        b, host,
        [&] {
            take();
            return ended;
        },
        b.now + 60000);
    EXPECT_TRUE(ended);
    EXPECT_EQ(host.port.link_count(), 0u);
}
