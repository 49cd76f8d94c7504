// The KISS driver against a KISS TNC on a TCP port, played by the test:
// behind it an AX.25 station of its own, built from ax25/, and the
// digipeaters between them (every frame arrives repeated by the path it
// names). Both run on the test's clock, which the test moves, so the data
// link's timers (T1, T3, the reopening back-off) are tried without waiting.
// The station's byte stream is answered as terminal mode answers it; the
// line carries KISS frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/link.h"
#include "platform/platform.h"
#include "tests/support/ax25_test_support.h"
#include "tests/support/platform_linux_test_support.h"

using ax25_test::call;
using platform_linux_test::command;
using platform_linux_test::drain;
using platform_linux_test::send_to_tnc;
using platform_linux_test::start_station;
using platform_linux_test::TestClock;
constexpr auto describe = ax25_test::TestRadio::describe;
namespace kiss = ax25::kiss;
using std::chrono::milliseconds;

namespace {

ax25::Time ms_of(const TestClock& clock) {
    return std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
}

// "CZ0MER>CZ1ABC-5 via CZ1NOD CZ0NOD" (a repeated digipeater marked *).
std::string addresses(const ax25::Frame& f) {
    std::string text = ax25::to_string(f.source) + ">" + ax25::to_string(f.destination);
    if (!f.digipeaters.empty()) text += " via";
    for (const ax25::Digipeater& d : f.digipeaters) text += " " + ax25::to_string(d.call) + (d.repeated ? "*" : "");
    return text;
}

// The KISS TNC at the other end of the line, with one AX.25 station behind
// it. It keeps every KISS frame the driver sent, and every AX.25 frame as
// the driver built it.
class KissTnc : private ax25::PortOwner, private ax25::Radio {
public:
    KissTnc(const TestClock& clock, const char* own, ax25::LinkParameters link = {})
        : clock_(clock), own_(call(own)), air_(ax25::AirTiming{}), port_(link, *this, *this) {
        listen_fd_ = platform_linux_test::listen_on_loopback(&tcp_port_);
    }
    ~KissTnc() override {
        linux_platform::tnc_link_close(); // the driver goes first, not seeing its TNC go
        hang_up();
        ::close(listen_fd_);
    }

    std::string link() const { return "kiss:tcp:127.0.0.1:" + std::to_string(tcp_port_); }

    // Takes the driver's connection (once it has connected) and serves it.
    void serve() {
        if (fd_ < 0) fd_ = ::accept(listen_fd_, nullptr, nullptr);
        if (fd_ < 0) return;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 1);
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            line_.append(buf, static_cast<size_t>(n));
            std::vector<kiss::Frame> got;
            decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), &got);
            for (kiss::Frame& f : got) heard(std::move(f));
        }
        const ax25::Time now = ms_of(clock_);
        if (port_.next_due() <= now) port_.tick(now);
        for (ax25::PortEvent& e : port_.take_events()) {
            if (e.event.kind == ax25::LinkEvent::Kind::data)
                data += e.event.data;
            else
                events.push_back(e.event.kind);
        }
    }
    // The line breaks: the TNC is switched off, or its TCP server restarts.
    void hang_up() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        decoder_ = kiss::Decoder();
    }

    ax25::Link* connect(const char* to, const std::vector<ax25::Call>& path) {
        return port_.connect(own_, call(to), path, ms_of(clock_));
    }
    ax25::Link* link_to(const char* peer) const { return port_.find(own_, call(peer)); }
    // Sends data on the link to peer; false without one.
    bool send(const char* peer, const std::string& text) {
        ax25::Link* l = link_to(peer);
        return l != nullptr && l->send(text, ms_of(clock_));
    }

    // The AX.25 frames the driver sent, described, since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (; taken_ < frames.size(); ++taken_) out.push_back(describe(frames[taken_]));
        return out;
    }
    size_t count(const std::string& described) const {
        return static_cast<size_t>(
            std::ranges::count_if(frames, [&](const ax25::Frame& f) { return describe(f) == described; }));
    }

    bool accepting = true; // a connect to own is taken; DM otherwise
    bool deaf = false;     // frames from the driver are lost on the air
    std::string line_;     // every byte the driver sent, as sent
    std::vector<kiss::Frame> kiss_frames;
    std::vector<ax25::Frame> frames; // the driver's data frames, as built
    std::string data;                // what the station sent on the links, in order
    std::vector<ax25::LinkEvent::Kind> events;

private:
    // Whatever the driver sends is heard, through the digipeaters it names.
    void heard(kiss::Frame f) {
        ax25::Frame frame;
        const bool data_frame = f.command == static_cast<uint8_t>(kiss::Command::data);
        kiss_frames.push_back(f);
        if (!data_frame || !ax25::parse(f.data, &frame)) return;
        frames.push_back(frame);
        if (deaf) return;
        for (ax25::Digipeater& d : frame.digipeaters) d.repeated = true;
        port_.receive(ax25::build(frame), ms_of(clock_));
    }

    bool own_call(const ax25::Call& c) const override { return c == own_; }
    bool accept(const ax25::Call&, const ax25::Call&) override { return accepting; }

    // The station's frames reach the driver as repeated by their path.
    ax25::Time transmit(const ax25::Frame& frame, ax25::Time now) override {
        ax25::Frame repeated = frame;
        for (ax25::Digipeater& d : repeated.digipeaters) d.repeated = true;
        const std::string bytes = ax25::build(repeated);
        const std::string framed = kiss::encode_data(0, bytes);
        if (fd_ >= 0) (void)!::send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL);
        return air_.queued(bytes.size(), now);
    }
    ax25::Time air_time(size_t bytes) const override { return air_.air_time(bytes); }

    const TestClock& clock_;
    ax25::Call own_;
    ax25::AirEstimate air_;
    ax25::Port port_;
    kiss::Decoder decoder_;
    int listen_fd_ = -1;
    int fd_ = -1;
    int tcp_port_ = 0;
    size_t taken_ = 0;
};

const std::string connect_text = "Station, \"Help\" pomoc, \"Quit\" konec\r";

class KissDriver : public ::testing::Test {
protected:
    void SetUp() override {
        linux_platform::tnc_link_use_clock(clock_);
        clock_.stand();
    }
    void TearDown() override {
        linux_platform::tnc_link_close();
        linux_platform::tnc_link_use_clock(linux_platform::DriverClock::steady());
        linux_platform::tnc_kiss_options_reset();
    }
    void option(const char* name, const char* value) {
        std::string error;
        ASSERT_TRUE(linux_platform::tnc_kiss_option(name, value, &error)) << error;
    }
    void open(KissTnc& tnc) {
        std::string error;
        ASSERT_TRUE(linux_platform::tnc_link_init(tnc.link(), &error)) << error;
        ASSERT_TRUE(pf_tnc_present());
        tnc.serve();
    }

    // Both ends take what came and send what is due; then the clock moves
    // on by a step, until done() or `most` has passed on the clock.
    bool run_until(KissTnc& tnc, const std::function<bool()>& done, milliseconds most = milliseconds(30000),
                   milliseconds step = milliseconds(50)) {
        for (milliseconds passed{0};; passed += step) {
            for (int i = 0; i < 3; ++i) {
                linux_platform::tnc_link_pass_ended();
                tnc.serve();
            }
            if (done()) return true;
            if (passed >= most) return false;
            clock_.advance(step);
        }
    }
    void run_for(KissTnc& tnc, milliseconds how_long) {
        run_until(
            tnc, [] { return false; }, how_long);
    }

    // Selects channel n until what it hands over holds `text`; everything
    // handed over behind the selections' two lines, in order.
    std::string select_until(KissTnc& tnc, int n, const std::string& text) {
        std::string behind;
        run_until(tnc, [&] {
            const std::string answer = command("S" + std::to_string(n));
            size_t second = answer.find("\r\n");
            second = second == std::string::npos ? second : answer.find("\r\n", second + 2);
            if (second != std::string::npos) behind += answer.substr(second + 2);
            return behind.find(text) != std::string::npos;
        });
        return behind;
    }

    // A station connects in to the station's call and is sent the connect text.
    void connect_in(KissTnc& tnc, const char* station, const std::vector<ax25::Call>& path = {}) {
        ASSERT_NE(tnc.connect("CZ0MER", path), nullptr);
        const std::string report = select_until(tnc, 1, "CONNECTED");
        ASSERT_EQ(report.rfind("* (1) CONNECTED to " + std::string(station), 0), 0u) << report;
        ASSERT_TRUE(run_until(tnc, [&] { return tnc.data == connect_text; }));
        tnc.data.clear();
    }

    TestClock clock_; // outlives the driver given it
};

} // namespace

// A caller's path is kept and its way back is that path reversed; it is
// sent the connect text, its lines reach the station with the line feed
// terminal mode adds, and a long answer reaches it whole in I frames of
// at most N1 bytes with N(S) in step. Every frame the station sends is
// addressed to the caller through the way back, none of it repeated.
// The caller's disconnect is reported as terminal mode reports it.
TEST_F(KissDriver, ACallerIsSentTheConnectTextAndAnsweredAlongTheWayBack) {
    KissTnc tnc(clock_, "CZ1ABC-5");
    open(tnc);
    start_station();
    ASSERT_NE(tnc.connect("CZ0MER", {call("CZ0NOD"), call("CZ1NOD")}), nullptr);
    EXPECT_EQ(select_until(tnc, 1, "CONNECTED"), "* (1) CONNECTED to CZ1ABC-5 via CZ1NOD CZ0NOD *\r\n");
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CZ1ABC-5 via CZ1NOD CZ0NOD *\r\n");
    ASSERT_TRUE(run_until(tnc, [&] { return tnc.data == connect_text; }));
    ASSERT_TRUE(tnc.send("CZ0MER", "hello\r"));
    EXPECT_EQ(select_until(tnc, 1, "hello"), "hello\r\n");

    std::string answer;
    for (int i = 0; i < 6; ++i) answer += "line " + std::to_string(i) + " " + std::string(100, 'a' + i) + "\r";
    send_to_tnc(answer);
    ASSERT_TRUE(run_until(tnc, [&] { return tnc.data.size() >= connect_text.size() + answer.size(); }));
    EXPECT_EQ(tnc.data, connect_text + answer);

    uint8_t next_ns = 0;
    size_t i_frames = 0;
    for (const ax25::Frame& f : tnc.frames) {
        EXPECT_EQ(addresses(f), "CZ0MER>CZ1ABC-5 via CZ1NOD CZ0NOD") << describe(f);
        if (f.type != ax25::Type::I) continue;
        ++i_frames;
        ax25_test::expect_i_frame_in_step(f, &next_ns);
    }
    EXPECT_GE(i_frames, 4u) << "the connect text and an answer in several frames";
    ASSERT_FALSE(tnc.frames.empty());
    EXPECT_EQ(describe(tnc.frames.front()), "UA res F");

    tnc.link_to("CZ0MER")->disconnect(ms_of(clock_));
    EXPECT_EQ(select_until(tnc, 1, "DISCONNECTED"), "* (1) DISCONNECTED fm CZ1ABC-5 *\r\n");
    EXPECT_EQ(describe(tnc.frames.back()), "UA res F");
    EXPECT_EQ(command("S1"), "* CHANNEL 1 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

// The station's disconnect is answered at once; the DISC goes once what
// the station sent before it has been acknowledged, and the channel takes
// a new caller afterwards. A call to SecretCall takes channel 9.
TEST_F(KissDriver, TheStationsDisconnectGoesOutBehindItsData) {
    KissTnc tnc(clock_, "CZ1ABC");
    open(tnc);
    start_station();
    connect_in(tnc, "CZ1ABC");
    command("S1");
    send_to_tnc("bye\r");
    EXPECT_EQ(command("D"), "* (1) DISCONNECTED fm CZ1ABC *\r\n");
    ASSERT_TRUE(run_until(tnc, [&] { return tnc.link_to("CZ0MER") == nullptr; }));
    EXPECT_EQ(tnc.data, "bye\r");
    const auto last = tnc.take();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last.back(), "DISC cmd P");
    EXPECT_EQ(tnc.events.back(), ax25::LinkEvent::Kind::disconnected);
    tnc.data.clear();
    connect_in(tnc, "CZ1ABC");
    ASSERT_NE(tnc.connect("CZ0SEC", {}), nullptr);
    EXPECT_EQ(select_until(tnc, 9, "CONNECTED"), "* (9) CONNECTED to CZ1ABC *\r\n");
}

// The station's connects go out from the channel's own call through the
// path given, in order, none of it repeated; while one is under way the
// status line names the called station; data then goes both ways.
TEST_F(KissDriver, AConnectOutGoesThroughItsPath) {
    KissTnc box(clock_, "CZ0BOX");
    open(box);
    start_station();
    command("S10");
    command("I CZ0BXU");
    EXPECT_EQ(command("C CZ0BOX via CZ0NOD CZ1NOD"), "");
    EXPECT_EQ(command("S10"), "* CHANNEL 10 *\r\n* CZ0BOX via CZ0NOD CZ1NOD *\r\n");
    EXPECT_EQ(select_until(box, 10, "CONNECTED"), "* (10) CONNECTED to CZ0BOX via CZ0NOD CZ1NOD *\r\n");
    ASSERT_FALSE(box.frames.empty());
    EXPECT_EQ(describe(box.frames.front()), "SABM cmd P");
    EXPECT_EQ(addresses(box.frames.front()), "CZ0BXU>CZ0BOX via CZ0NOD CZ1NOD");
    ASSERT_TRUE(box.send("CZ0BXU", "CZ0BOX>\r"));
    EXPECT_EQ(select_until(box, 10, ">"), "CZ0BOX>\r\n");
    send_to_tnc("s CZ1ABC\r");
    ASSERT_TRUE(run_until(box, [&] { return box.data == "s CZ1ABC\r"; }));
}

// A connect nobody answers fails after exactly N2 tries, T1 apart on the
// driver's clock; one answered with DM is busy, shown as a link failure;
// a link whose peer falls silent with data outstanding is polled N2
// times and then given up. Each is the report terminal mode gives.
TEST_F(KissDriver, FailuresAfterTheRetriesAreLinkFailures) {
    option("--ax25-retries", "3");
    KissTnc box(clock_, "CZ0BOX");
    open(box);
    start_station();
    command("S10");
    command("I CZ0BXU");

    box.deaf = true;
    command("C CZ0BOX");
    run_for(box, milliseconds(5000));
    EXPECT_EQ(box.count("SABM cmd P"), 2u) << "the first T1 (twice the initial round trip) has passed once";
    EXPECT_EQ(select_until(box, 10, "LINK FAILURE"), "* (10) LINK FAILURE with CZ0BOX *\r\n");
    EXPECT_EQ(box.count("SABM cmd P"), 3u);

    box.deaf = false;
    box.accepting = false;
    command("C CZ0BOX");
    EXPECT_EQ(select_until(box, 10, "LINK FAILURE"), "* (10) LINK FAILURE with CZ0BOX *\r\n");
    EXPECT_EQ(box.count("SABM cmd P"), 4u) << "a DM ends the call at once";

    box.accepting = true;
    command("C CZ0BOX");
    select_until(box, 10, "CONNECTED");
    box.deaf = true;
    send_to_tnc("lost\r");
    EXPECT_EQ(select_until(box, 10, "LINK FAILURE"), "* (10) LINK FAILURE with CZ0BOX *\r\n");
    EXPECT_EQ(box.count("RR r=0 cmd P"), 3u);
    EXPECT_EQ(command("S10"), "* CHANNEL 10 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

// While the link holds as much as it may (16 KiB unacknowledged, the
// window full and the rest queued), the station may not send; once the
// peer hears again, the link recovers by its polls and everything arrives
// once and in order.
TEST_F(KissDriver, TheStationWaitsWhileItsLinkHoldsAllItMay) {
    KissTnc tnc(clock_, "CZ1ABC");
    open(tnc);
    start_station();
    connect_in(tnc, "CZ1ABC");
    run_for(tnc, milliseconds(3000)); // the connect text acknowledged
    command("S1");
    tnc.deaf = true;
    const size_t deaf_from = tnc.frames.size();
    const std::string sent = platform_linux_test::send_until_held();
    EXPECT_FALSE(pf_tnc_tx_ready()) << "the station must wait";
    EXPECT_GE(sent.size(), 16u * 1024 - 2 * 256);
    tnc.serve(); // heard, and lost
    const auto i_frames = std::count_if(tnc.frames.begin() + static_cast<std::ptrdiff_t>(deaf_from), tnc.frames.end(),
                                        [](const ax25::Frame& f) { return f.type == ax25::Type::I; });
    EXPECT_EQ(i_frames, 4) << "the window, k = 4, went out";

    tnc.deaf = false;
    EXPECT_TRUE(run_until(
        tnc, [&] { return tnc.data.size() >= sent.size(); }, milliseconds(300000)));
    EXPECT_EQ(tnc.data, sent);
    EXPECT_TRUE(pf_tnc_tx_ready());
}

// Channel 0's data goes out as UI frames with PID F0, one a line, from
// the station's call to the broadcast destination via its nodes.
TEST_F(KissDriver, ChannelZerosDataGoesOutAsUiFrames) {
    KissTnc tnc(clock_, "CZ1ABC");
    open(tnc);
    start_station();
    send_to_tnc("CZ0MER - Station\rsecond\r");
    drain();
    ASSERT_TRUE(run_until(tnc, [&] { return tnc.frames.size() >= 2; }));
    ASSERT_EQ(tnc.frames.size(), 2u);
    for (const ax25::Frame& f : tnc.frames) {
        EXPECT_EQ(describe(f), "UI cmd");
        EXPECT_EQ(addresses(f), "CZ0MER>INFO via CZ0NOD CZ0NOX");
        EXPECT_EQ(f.pid, ax25::pid_no_layer3);
    }
    EXPECT_EQ(tnc.frames[0].info, "CZ0MER - Station\r");
    EXPECT_EQ(tnc.frames[1].info, "second\r");
}

// The KISS port's parameters are the first thing on the line, at start and
// again on the reopened line after it broke (the back-off on the driver's
// clock); a link the station holds goes on across the break.
TEST_F(KissDriver, TheParametersAreSentAtStartAndAfterEveryReopen) {
    option("--kiss-txdelay", "150");
    option("--kiss-persist", "255");
    option("--kiss-slottime", "50");
    option("--kiss-txtail", "20");
    option("--kiss-full-duplex", "1");
    const std::string parameters = kiss::encode_parameters(0, kiss::PortParameters{15, 255, 5, 2, true});
    testing::internal::CaptureStderr(); // the operator is told of the break
    KissTnc tnc(clock_, "CZ1ABC");
    open(tnc);
    EXPECT_EQ(tnc.line_, parameters);
    start_station();
    connect_in(tnc, "CZ1ABC");

    tnc.line_.clear();
    tnc.hang_up();
    run_for(tnc, milliseconds(1000));
    EXPECT_EQ(tnc.line_.substr(0, parameters.size()), parameters);
    ASSERT_TRUE(tnc.send("CZ0MER", "still here\r"));
    EXPECT_EQ(select_until(tnc, 1, "here"), "still here\r\n");
    testing::internal::GetCapturedStderr();
}

// At rest a link costs nothing on the line until T3: the idle wait is told
// to sleep until then, and the poll that falls due is one RR P = 1.
TEST_F(KissDriver, AnIdleLinkSleepsUntilT3AndIsPolledOnce) {
    option("--ax25-t3", "60");
    KissTnc tnc(clock_, "CZ1ABC");
    open(tnc);
    start_station();
    connect_in(tnc, "CZ1ABC");
    run_for(tnc, milliseconds(3000)); // every acknowledgement is through
    tnc.take();
    const auto due = linux_platform::tnc_link_service_due_in();
    EXPECT_GT(due, std::chrono::seconds(50));
    EXPECT_LE(due, std::chrono::seconds(60));
    clock_.advance(due - milliseconds(10));
    run_for(tnc, milliseconds(0));
    EXPECT_TRUE(tnc.take().empty()) << "nothing before T3";
    run_for(tnc, milliseconds(1000));
    EXPECT_EQ(tnc.take(), (std::vector<std::string>{"RR r=0 cmd P"}));
    EXPECT_GT(linux_platform::tnc_link_service_due_in(), std::chrono::seconds(50)) << "the next T3";
}

// Each option takes a number within its range; the KISS times go in 10 ms steps.
TEST(KissOptions, AValueOutsideItsRangeIsRefused) {
    struct Case {
        const char* name;
        const char* value;
        bool taken;
    } cases[] = {
        {"--kiss-txdelay", "2550", true},   {"--kiss-txdelay", "2560", false}, {"--kiss-persist", "-1", false},
        {"--kiss-full-duplex", "2", false}, {"--ax25-window", "7", true},      {"--ax25-window", "8", false},
        {"--ax25-paclen", "0", false},      {"--ax25-paclen", "256", true},    {"--ax25-t3", "", false},
        {"--ax25-retries", "10x", false},   {"--kiss-port", "15", true},       {"--kiss-air-baud", "9600", true},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(linux_platform::tnc_kiss_option(c.name, c.value, &error), c.taken) << c.name << " " << c.value;
        EXPECT_EQ(error.empty(), c.taken) << c.name << " " << c.value;
    }
    EXPECT_FALSE(linux_platform::tnc_kiss_option_known("--kiss-nothing"));
    linux_platform::tnc_kiss_options_reset();
}
