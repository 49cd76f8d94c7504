// The links of one port: connects to our calls taken or refused, frames
// routed by both calls, digipeater paths both ways, answers for frames to
// our calls with no link, UI frames, and the KISS radio's bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "ax25/kiss_radio.h"
#include "tests/support/ax25_test_support.h"

namespace {

using ax25::Frame;
using ax25::LinkEvent;
using ax25::LinkState;
using ax25::PortEvent;
using ax25::Role;
using ax25::Type;
using ax25_test::call;
using Kind = LinkEvent::Kind;
using Lines = std::vector<std::string>;

class Owner : public ax25::PortOwner {
public:
    bool own_call(const ax25::Call& c) const override { return c == call("CZ0MER") || c == call("CZ0SEC"); }
    bool accept(const ax25::Call& own, const ax25::Call& /*peer*/) override { return own == call("CZ0MER") && open; }
    bool open = true;
};

class Ax25Port : public ::testing::Test {
protected:
    Ax25Port() : port_({}, radio_, owner_) {}

    Frame from(const char* source, const char* destination, Type type, Role role, bool pf,
               std::vector<ax25::Digipeater> digis = {}) {
        Frame f;
        f.source = call(source);
        f.destination = call(destination);
        f.digipeaters = std::move(digis);
        f.role = role;
        f.type = type;
        f.poll_final = pf;
        return f;
    }
    void hear(const Frame& f) { port_.receive(ax25::build(f), now_); }

    ax25_test::TestRadio radio_;
    Owner owner_;
    ax25::Port port_;
    ax25::Time now_ = 1000;
};

// A user connects through two digipeaters; everything it is sent goes back
// through them reversed, and its data reaches the link of its two calls.
TEST_F(Ax25Port, ConnectThroughDigipeatersAnsweredTheWayBack) {
    const std::vector<ax25::Digipeater> came = {{call("CZ0NOD"), true}, {call("CZ9DIG-2"), true}};
    const std::vector<ax25::Digipeater> back = {{call("CZ9DIG-2"), false}, {call("CZ0NOD"), false}};
    hear(from("CZ1ABC-5", "CZ0MER", Type::SABM, Role::command, true, came));
    EXPECT_EQ(radio_.take(), Lines{"UA res F"});
    EXPECT_EQ(radio_.sent.back().digipeaters, back);
    EXPECT_EQ(radio_.sent.back().destination, call("CZ1ABC-5"));
    ax25::Link* link = port_.find(call("CZ0MER"), call("CZ1ABC-5"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->path(), back);
    EXPECT_EQ(port_.take_events(), (std::vector<PortEvent>{{call("CZ0MER"), call("CZ1ABC-5"), {Kind::connected, ""}}}));

    Frame i = from("CZ1ABC-5", "CZ0MER", Type::I, Role::command, true, came);
    i.info = "help\r";
    hear(i);
    EXPECT_EQ(radio_.take(), Lines{"RR r=1 res F"});
    EXPECT_EQ(radio_.sent.back().digipeaters, back);
    EXPECT_EQ(port_.take_events(),
              (std::vector<PortEvent>{{call("CZ0MER"), call("CZ1ABC-5"), {Kind::data, "help\r"}}}));

    // The same station with another SSID is another link; without one, and refused, it gets DM.
    owner_.open = false;
    hear(from("CZ1ABC", "CZ0MER", Type::SABM, Role::command, true));
    EXPECT_EQ(radio_.take(), Lines{"DM res F"});
    EXPECT_EQ(port_.link_count(), 1u);
}

// Frames not yet repeated by every digipeater, and frames to other calls,
// are only heard; frames to our calls without a link get a disconnected
// link's answers (and a DM is not answered, so no two ports loop).
TEST_F(Ax25Port, WhatIsAnsweredWithoutALink) {
    hear(from("CZ1ABC", "CZ0MER", Type::SABM, Role::command, true, {{call("CZ0NOD"), false}}));
    hear(from("CZ1ABC", "CZ7OTH", Type::SABM, Role::command, true));
    hear(from("CZ1ABC", "CZ0MER", Type::DM, Role::response, true));
    hear(from("CZ1ABC", "CZ0MER", Type::UA, Role::response, true));
    hear(from("CZ1ABC", "CZ0MER", Type::UI, Role::command, false));
    EXPECT_EQ(radio_.take(), Lines{});
    hear(from("CZ1ABC", "CZ0MER", Type::DISC, Role::command, true));
    hear(from("CZ1ABC", "CZ0SEC", Type::SABME, Role::command, true));
    hear(from("CZ1ABC", "CZ0SEC", Type::SABM, Role::command, true)); // not taken for this call
    EXPECT_EQ(radio_.take(), (Lines{"DM res F", "DM res F", "DM res F"}));
    EXPECT_EQ(port_.link_count(), 0u);
    port_.receive("\x01\x02garbage", now_);
    EXPECT_EQ(radio_.take(), Lines{});
}

// Our connect goes out through the path in order; the answer comes back
// through it reversed, repeated by both, and reaches the link.
TEST_F(Ax25Port, ConnectOutThroughAPath) {
    ax25::Link* link = port_.connect(call("CZ0MER"), call("CZ0BOX"), {call("CZ0NOD"), call("CZ0NO2")}, now_);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(port_.connect(call("CZ0MER"), call("CZ0BOX"), {}, now_), nullptr) << "one link for two calls";
    EXPECT_EQ(radio_.take(), Lines{"SABM cmd P"});
    EXPECT_EQ(radio_.sent.back().digipeaters,
              (std::vector<ax25::Digipeater>{{call("CZ0NOD"), false}, {call("CZ0NO2"), false}}));
    EXPECT_EQ(port_.next_due(), link->next_due());
    hear(from("CZ0BOX", "CZ0MER", Type::UA, Role::response, true, {{call("CZ0NO2"), true}, {call("CZ0NOD"), false}}));
    EXPECT_EQ(link->state(), LinkState::awaiting_connection) << "not yet repeated by the last digipeater";
    hear(from("CZ0BOX", "CZ0MER", Type::UA, Role::response, true, {{call("CZ0NO2"), true}, {call("CZ0NOD"), true}}));
    EXPECT_EQ(link->state(), LinkState::connected);
    link->send("s CZ1ABC\r", now_);
    EXPECT_EQ(radio_.take(), Lines{"I s=0 r=0 cmd"});
    EXPECT_EQ(radio_.sent.back().digipeaters.size(), 2u);
}

TEST_F(Ax25Port, LinkEndsAndIsDroppedAfterItsEvents) {
    ax25::Link* link = port_.connect(call("CZ0MER"), call("CZ0BOX"), {}, now_);
    ASSERT_NE(link, nullptr);
    hear(from("CZ0BOX", "CZ0MER", Type::UA, Role::response, true));
    EXPECT_EQ(link->state(), LinkState::connected);
    hear(from("CZ0BOX", "CZ0MER", Type::DISC, Role::command, true));
    EXPECT_EQ(port_.take_events(),
              (std::vector<PortEvent>{{call("CZ0MER"), call("CZ0BOX"), {Kind::connected, ""}},
                                      {call("CZ0MER"), call("CZ0BOX"), {Kind::disconnected, ""}}}));
    EXPECT_EQ(port_.find(call("CZ0MER"), call("CZ0BOX")), nullptr);
    EXPECT_EQ(port_.next_due(), ax25::never);
}

// A station that comes back before the end of its last link was collected
// is asked about again, and its new link takes the new path.
TEST_F(Ax25Port, ReconnectBeforeTheEndIsCollected) {
    hear(from("CZ1ABC", "CZ0MER", Type::SABM, Role::command, true));
    hear(from("CZ1ABC", "CZ0MER", Type::DISC, Role::command, true));
    owner_.open = false;
    hear(from("CZ1ABC", "CZ0MER", Type::SABM, Role::command, true, {{call("CZ0NOD"), true}}));
    EXPECT_EQ(radio_.take(), (Lines{"UA res F", "UA res F", "DM res F"}));
    owner_.open = true;
    hear(from("CZ1ABC", "CZ0MER", Type::SABM, Role::command, true, {{call("CZ0NOD"), true}}));
    EXPECT_EQ(radio_.take(), Lines{"UA res F"});
    EXPECT_EQ(radio_.sent.back().digipeaters, (std::vector<ax25::Digipeater>{{call("CZ0NOD"), false}}));
    const ax25::Call us = call("CZ0MER"), them = call("CZ1ABC");
    EXPECT_EQ(port_.take_events(), (std::vector<PortEvent>{{us, them, {Kind::connected, ""}},
                                                           {us, them, {Kind::disconnected, ""}},
                                                           {us, them, {Kind::connected, ""}}}));
    ASSERT_NE(port_.find(us, them), nullptr);
    EXPECT_EQ(port_.find(us, them)->path().size(), 1u);
}

TEST_F(Ax25Port, UiFrames) {
    port_.send_ui(call("CZ0MER"), call("INFO"), {call("CZ0NOD")}, "beacon\r", now_);
    ASSERT_EQ(radio_.take(), Lines{"UI cmd"});
    const Frame& ui = radio_.sent.back();
    EXPECT_EQ(ui.destination, call("INFO"));
    EXPECT_EQ(ui.pid, 0xF0);
    EXPECT_EQ(ui.info, "beacon\r");
    EXPECT_EQ(ui.digipeaters, (std::vector<ax25::Digipeater>{{call("CZ0NOD"), false}}));
}

TEST(KissRadio, WritesADataFrameAndEstimatesItsEnd) {
    std::string line;
    ax25::AirTiming timing;
    timing.baud = 1200;
    timing.access = 0;
    ax25::KissRadio radio(0, timing, [&](std::string_view bytes) { line += bytes; });
    Frame f;
    f.destination = call("CZ1ABC");
    f.source = call("CZ0MER");
    f.type = Type::UI;
    f.info = std::string(1, '\xC0');
    const ax25::Time end = radio.transmit(f, 5000);
    ax25::kiss::Decoder decoder;
    std::vector<ax25::kiss::Frame> frames;
    decoder.feed(line, &frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0);
    EXPECT_EQ(frames[0].data, ax25::build(f));
    // 17 bytes and FCS and flag at 1200 bit/s, between TX delay and TX tail.
    EXPECT_EQ(end, 5000 + 300 + 20 * 8 * 1000 / 1200 + 100);
    EXPECT_EQ(radio.transmit(f, 5100), end + 20 * 8 * 1000 / 1200) << "joins the transmission on the air";
    EXPECT_GT(radio.transmit(f, end + 1000), end + 1000 + 300) << "a new transmission keys up again";
}

} // namespace
