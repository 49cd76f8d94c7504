// The data link on a test clock, case by case, as dialogues between our
// link (CZ0MER) and a peer (CZ1ABC) whose frames the test writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/ax25_link.h"
#include "tests/support/ax25_test_support.h"

namespace {

using ax25::Frame;
using ax25::LinkEvent;
using ax25::LinkState;
using ax25::Role;
using ax25::Time;
using ax25::Type;
using ax25_test::call;
using Kind = LinkEvent::Kind;
using Lines = std::vector<std::string>;

class Ax25Link : public ::testing::Test {
protected:
    explicit Ax25Link(ax25::LinkParameters parameters = small_window())
        : link_(call("CZ0MER"), call("CZ1ABC"), {}, parameters, radio_) {}

    static ax25::LinkParameters small_window() {
        ax25::LinkParameters p;
        p.window = 2;
        p.retries = 3;
        return p;
    }

    // A frame of the peer to us.
    Frame peer(Type type, Role role, bool pf, uint8_t nr = 0, uint8_t ns = 0, std::string info = {}) {
        Frame f;
        f.destination = call("CZ0MER");
        f.source = call("CZ1ABC");
        f.role = role;
        f.type = type;
        f.poll_final = pf;
        f.nr = nr;
        f.ns = ns;
        f.info = std::move(info);
        return f;
    }
    void hear(const Frame& f) { link_.receive(f, now_); }
    void hear_i(uint8_t ns, uint8_t nr, std::string info, bool p = false) {
        hear(peer(Type::I, Role::command, p, nr, ns, std::move(info)));
    }
    void hear_s(Type type, uint8_t nr, Role role = Role::response, bool pf = false) { hear(peer(type, role, pf, nr)); }

    // Runs the clock to t, firing each timer at the moment it falls due.
    void run_to(Time t) {
        while (link_.next_due() <= t) {
            now_ = link_.next_due();
            link_.tick(now_);
        }
        now_ = t;
    }
    void run_for(Time ms) { run_to(now_ + ms); }

    void connected() {
        ASSERT_TRUE(link_.connect(now_));
        hear(peer(Type::UA, Role::response, true));
        ASSERT_EQ(link_.state(), LinkState::connected);
        radio_.take();
        link_.take_events();
    }

    Lines data_events() {
        Lines out;
        for (const LinkEvent& e : link_.take_events())
            if (e.kind == Kind::data) out.push_back(e.data);
        return out;
    }

    ax25_test::TestRadio radio_;
    ax25::Link link_;
    Time now_ = 10000;
};

TEST_F(Ax25Link, ConnectsAndSendsWhatWasQueuedMeanwhile) {
    ASSERT_TRUE(link_.connect(now_));
    EXPECT_EQ(link_.state(), LinkState::awaiting_connection);
    EXPECT_TRUE(link_.send("hello\r", now_));
    EXPECT_EQ(radio_.take(), Lines{"SABM cmd P"});
    const Frame& sabm = radio_.sent.back();
    EXPECT_EQ(sabm.destination, call("CZ1ABC"));
    EXPECT_EQ(sabm.source, call("CZ0MER"));
    // T1 runs from the estimated end of our transmission, not from now.
    EXPECT_EQ(link_.next_due(), radio_.air.end() + link_.t1_value());
    EXPECT_GT(radio_.air.end(), now_);

    run_for(500);
    hear(peer(Type::UA, Role::response, true));
    EXPECT_EQ(link_.state(), LinkState::connected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::connected, ""}}));
    EXPECT_EQ(radio_.take(), Lines{"I s=0 r=0 cmd"});
    EXPECT_EQ(radio_.sent.back().info, "hello\r");
    EXPECT_EQ(radio_.sent.back().pid, 0xF0);
}

TEST_F(Ax25Link, RefusedWithDm) {
    ASSERT_TRUE(link_.connect(now_));
    hear(peer(Type::DM, Role::response, true));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::refused, ""}}));
    EXPECT_EQ(link_.next_due(), ax25::never);
    EXPECT_FALSE(link_.send("x", now_));
}

TEST_F(Ax25Link, ConnectGivenUpAfterN2Tries) {
    ASSERT_TRUE(link_.connect(now_));
    run_for(600000);
    EXPECT_EQ(radio_.take(), (Lines{"SABM cmd P", "SABM cmd P", "SABM cmd P"}));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::link_failure, ""}}));
    EXPECT_EQ(link_.next_due(), ax25::never);
}

// A peer's connect taken; a SABME (v2.2) and a DISC are answered with DM,
// so that the peer falls back to SABM or learns there is no link.
TEST_F(Ax25Link, IncomingConnectAndWhatADisconnectedLinkAnswers) {
    hear(peer(Type::SABME, Role::command, true));
    hear(peer(Type::DISC, Role::command, true));
    hear(peer(Type::RR, Role::command, true));
    hear(peer(Type::RR, Role::response, false));
    EXPECT_EQ(radio_.take(), (Lines{"DM res F", "DM res F", "DM res F"}));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    hear(peer(Type::SABM, Role::command, true));
    EXPECT_EQ(radio_.take(), Lines{"UA res F"});
    EXPECT_EQ(link_.state(), LinkState::connected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::connected, ""}}));
}

// With k = 2, the third and fourth packets wait for the acknowledgement of
// the first two; the peer's data, meanwhile, is taken in order and its
// N(R) rides on our next I frame.
TEST_F(Ax25Link, DataBothWaysWithTheWindowFull) {
    connected();
    for (const char* line : {"a\r", "b\r", "c\r", "d\r"}) ASSERT_TRUE(link_.send(line, now_));
    EXPECT_EQ(radio_.take(), (Lines{"I s=0 r=0 cmd", "I s=1 r=0 cmd"}));
    EXPECT_EQ(link_.outstanding(), 2u);
    hear_i(0, 0, "one\r");
    hear_i(1, 1, "two\r");
    EXPECT_EQ(radio_.take(), (Lines{"I s=2 r=2 cmd"})) << "one slot freed by N(R) 1, our N(R) carried along";
    hear_s(Type::RR, 3);
    EXPECT_EQ(radio_.take(), (Lines{"I s=3 r=2 cmd"}));
    hear_s(Type::RR, 4);
    EXPECT_EQ(link_.outstanding(), 0u);
    EXPECT_EQ(data_events(), (Lines{"one\r", "two\r"}));
    EXPECT_EQ(radio_.take(), Lines{}) << "the I frames acknowledged the peer's data; no RR owed";
    run_for(5000);
    EXPECT_EQ(radio_.take(), Lines{});
}

TEST_F(Ax25Link, LongDataCutIntoPacketLength) {
    connected();
    ASSERT_TRUE(link_.send(std::string(300, 'x'), now_));
    ASSERT_EQ(radio_.take(), (Lines{"I s=0 r=0 cmd", "I s=1 r=0 cmd"}));
    EXPECT_EQ(radio_.sent[radio_.sent.size() - 2].info.size(), 256u);
    EXPECT_EQ(radio_.sent.back().info.size(), 44u);
    EXPECT_EQ(link_.next_due(), radio_.air.end() + link_.t1_value()) << "T1 from the end of the second frame";
    EXPECT_TRUE(link_.send(std::string(16 * 1024 - 300, 'y'), now_));
    EXPECT_FALSE(link_.send("y", now_)) << "more than the queue holds is refused whole";
}

// A lost frame of the peer: one REJ for the gap, later frames of the gap
// discarded without another REJ, and the data delivered once, in order.
TEST_F(Ax25Link, OutOfSequenceFrameAnsweredWithOneReject) {
    connected();
    hear_i(0, 0, "0");
    hear_i(2, 0, "2");
    hear_i(3, 0, "3");
    EXPECT_EQ(radio_.take(), Lines{"REJ r=1 res"});
    hear_i(1, 0, "1");
    hear_i(2, 0, "2");
    hear_i(3, 0, "3", true);
    EXPECT_EQ(radio_.take(), Lines{"RR r=4 res F"});
    EXPECT_EQ(data_events(), (Lines{"0", "1", "2", "3"}));
    EXPECT_EQ(link_.vr(), 4);
}

TEST_F(Ax25Link, PeersRejectResendsFromItsNr) {
    connected();
    link_.send("a", now_);
    link_.send("b", now_);
    radio_.take();
    hear_s(Type::REJ, 1);
    EXPECT_EQ(radio_.take(), Lines{"I s=1 r=0 cmd"});
    EXPECT_EQ(radio_.sent.back().info, "b");
    hear_s(Type::RR, 2);
    EXPECT_EQ(link_.outstanding(), 0u);
}

// Our frame's acknowledgement is lost: T1 runs out, the link polls, and
// the peer's answer tells what to send again: nothing when the frame had
// arrived, the frame itself when it had not.
TEST_F(Ax25Link, LostAcknowledgementAndTimerRecovery) {
    connected();
    link_.send("a", now_);
    radio_.take();
    run_to(link_.next_due());
    EXPECT_EQ(link_.state(), LinkState::timer_recovery);
    EXPECT_EQ(radio_.take(), Lines{"RR r=0 cmd P"});
    hear_s(Type::RR, 0, Role::response, true);
    EXPECT_EQ(link_.state(), LinkState::connected);
    EXPECT_EQ(radio_.take(), Lines{"I s=0 r=0 cmd"}) << "the frame was lost: sent again";

    run_to(link_.next_due());
    EXPECT_EQ(radio_.take(), Lines{"RR r=0 cmd P"});
    hear_s(Type::RR, 1, Role::response, true);
    EXPECT_EQ(link_.state(), LinkState::connected);
    EXPECT_EQ(radio_.take(), Lines{}) << "only the acknowledgement was lost";
    EXPECT_EQ(link_.outstanding(), 0u);
    EXPECT_EQ(link_.next_due(), now_ + 300000) << "T3 now";
}

// The round trip runs from the estimated end of our transmission to the
// answer, smoothed; a frame sent twice is not measured.
TEST_F(Ax25Link, RoundTripFromTheEndOfOurTransmission) {
    ASSERT_TRUE(link_.connect(now_));
    EXPECT_EQ(link_.t1_value(), 3000);
    run_to(radio_.air.end() + 800);
    hear(peer(Type::UA, Role::response, true));
    EXPECT_EQ(link_.t1_value(), 2 * ((7 * 1500 + 800) / 8));
    const Time before = link_.t1_value();
    link_.send("a", now_);
    run_to(link_.next_due());
    run_for(5000);
    hear_s(Type::RR, 1, Role::response, true);
    EXPECT_EQ(link_.outstanding(), 0u);
    EXPECT_EQ(link_.t1_value(), before) << "not measured over a poll";
}

TEST_F(Ax25Link, SilentPeerGivenUpAfterN2Polls) {
    connected();
    link_.send("a", now_);
    radio_.take();
    run_for(600000);
    EXPECT_EQ(radio_.take(), (Lines{"RR r=0 cmd P", "RR r=0 cmd P", "RR r=0 cmd P", "DM res"}));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::link_failure, ""}}));
}

TEST_F(Ax25Link, IdleLinkPolledAfterT3AndAPollAnsweredAtOnce) {
    connected();
    run_for(300000 - 1);
    EXPECT_EQ(radio_.take(), Lines{});
    run_for(1);
    EXPECT_EQ(radio_.take(), Lines{"RR r=0 cmd P"});
    hear_s(Type::RR, 0, Role::response, true);
    EXPECT_EQ(link_.state(), LinkState::connected);
    hear_s(Type::RR, 0, Role::command, true);
    EXPECT_EQ(radio_.take(), Lines{"RR r=0 res F"});
}

// A burst of three frames, each heard as the previous one's air time has
// passed: one RR answers them all, once the burst is over.
TEST_F(Ax25Link, OneAcknowledgementForABurst) {
    connected();
    const std::string info(100, 'z');
    const Time gap = radio_.air.air_time(116);
    for (uint8_t n = 0; n < 3; ++n) {
        hear_i(n, 0, info);
        run_for(gap);
    }
    EXPECT_EQ(radio_.take(), Lines{});
    run_for(1000);
    EXPECT_EQ(radio_.take(), Lines{"RR r=3 res"});
    EXPECT_GT(link_.next_due(), now_ + 290000) << "nothing more until the T3 poll";
}

TEST_F(Ax25Link, DisconnectWaitsForTheDataThenSendsDisc) {
    connected();
    link_.send("bye\r", now_);
    link_.disconnect(now_);
    EXPECT_FALSE(link_.send("more", now_));
    EXPECT_EQ(radio_.take(), Lines{"I s=0 r=0 cmd"});
    hear_s(Type::RR, 1);
    EXPECT_EQ(radio_.take(), Lines{"DISC cmd P"});
    EXPECT_EQ(link_.state(), LinkState::awaiting_release);
    hear(peer(Type::UA, Role::response, true));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::released, ""}}));
}

TEST_F(Ax25Link, ReleaseGivenUpAfterN2Tries) {
    connected();
    link_.disconnect(now_);
    run_for(600000);
    EXPECT_EQ(radio_.take(), (Lines{"DISC cmd P", "DISC cmd P", "DISC cmd P"}));
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::released, ""}}));
}

TEST_F(Ax25Link, PeerDisconnectsWithDiscOrDm) {
    connected();
    link_.send("a", now_);
    radio_.take();
    hear(peer(Type::DISC, Role::command, true));
    EXPECT_EQ(radio_.take(), Lines{"UA res F"});
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::disconnected, ""}}));
    EXPECT_EQ(link_.next_due(), ax25::never);

    connected();
    hear(peer(Type::DM, Role::response, false));
    EXPECT_EQ(link_.state(), LinkState::disconnected);
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::disconnected, ""}}));
}

// An N(R) for a frame never sent sets the link up again; the frame in
// flight goes out again after the peer's UA, without a second connect report.
TEST_F(Ax25Link, ImpossibleNrResetsTheLink) {
    connected();
    link_.send("a", now_);
    radio_.take();
    hear_s(Type::RR, 5);
    EXPECT_EQ(radio_.take(), Lines{"SABM cmd P"});
    EXPECT_EQ(link_.take_events(), (std::vector<LinkEvent>{{Kind::reset, ""}}));
    hear(peer(Type::UA, Role::response, true));
    EXPECT_EQ(radio_.take(), Lines{"I s=0 r=0 cmd"});
    EXPECT_EQ(radio_.sent.back().info, "a");
    EXPECT_EQ(link_.take_events(), std::vector<LinkEvent>{});
}

TEST_F(Ax25Link, FramesOfOtherStationsAreNotTaken) {
    connected();
    Frame other = peer(Type::DISC, Role::command, true);
    other.source = call("CZ1ABC-1");
    hear(other);
    other = peer(Type::DISC, Role::command, true);
    other.destination = call("CZ0MER-2");
    hear(other);
    EXPECT_EQ(link_.state(), LinkState::connected);
    EXPECT_EQ(radio_.take(), Lines{});
}

} // namespace
