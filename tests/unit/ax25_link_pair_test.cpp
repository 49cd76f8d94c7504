// Two of our links against each other over a channel that loses a fifth
// of all frames (a fixed pseudo-random pattern per seed): every line sent
// arrives whole, once and in order, both ways, and the link still ends
// cleanly from either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "tests/support/ax25_test_support.h"

namespace {

using ax25::Frame;
using ax25::LinkEvent;
using ax25::Time;
using ax25_test::call;
using Kind = LinkEvent::Kind;

struct Loss {
    uint32_t state;
    unsigned in_five; // how many of five frames are lost, on average
    bool lose() {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % 5 < in_five;
    }
};

// One side's transmitter: each frame that survives reaches the other side
// when the transmission carrying it ends.
class LossyRadio : public ax25::Radio {
public:
    LossyRadio(Loss* loss, std::deque<std::pair<Time, Frame>>* to_other) : loss_(loss), to_other_(to_other) {}
    Time transmit(const Frame& frame, Time now) override {
        const std::string bytes = ax25::build(frame);
        const Time end = air_.queued(bytes.size(), now);
        Frame heard;
        if (!loss_->lose() && ax25::parse(bytes, &heard)) to_other_->emplace_back(end, heard);
        ++sent;
        return end;
    }
    Time air_time(size_t frame_bytes) const override { return air_.air_time(frame_bytes); }
    size_t sent = 0;

private:
    ax25::AirEstimate air_{ax25::AirTiming{}};
    Loss* loss_;
    std::deque<std::pair<Time, Frame>>* to_other_;
};

struct Side {
    Side(const char* own, const char* peer, Loss* loss, std::deque<std::pair<Time, Frame>>* out)
        : radio(loss, out), link(call(own), call(peer), {}, parameters(), radio) {}
    static ax25::LinkParameters parameters() {
        ax25::LinkParameters p;
        p.window = 4;
        p.retries = 10;
        return p;
    }
    void collect() {
        for (const LinkEvent& e : link.take_events()) {
            if (e.kind == Kind::data)
                received += e.data;
            else
                events.push_back(e.kind);
        }
    }
    LossyRadio radio;
    ax25::Link link;
    std::string received;
    std::vector<Kind> events;
};

class LossyPair : public ::testing::TestWithParam<uint32_t> {
protected:
    LossyPair()
        : loss_{GetParam(), 1}, a_("CZ0MER", "CZ1ABC", &loss_, &to_b_), b_("CZ1ABC", "CZ0MER", &loss_, &to_a_) {}

    // Runs both links and the channel until `done` holds or the time is up.
    template <typename Done>
    bool run(Done done, Time limit) {
        while (!done()) {
            Time next = std::min(a_.link.next_due(), b_.link.next_due());
            if (!to_a_.empty()) next = std::min(next, to_a_.front().first);
            if (!to_b_.empty()) next = std::min(next, to_b_.front().first);
            if (next == ax25::never || next > limit) return false;
            now_ = std::max(now_, next);
            deliver(&to_a_, &a_);
            deliver(&to_b_, &b_);
            a_.link.tick(now_);
            b_.link.tick(now_);
            a_.collect();
            b_.collect();
            echo();
        }
        return true;
    }
    void deliver(std::deque<std::pair<Time, Frame>>* queue, Side* side) {
        while (!queue->empty() && queue->front().first <= now_) {
            const Frame f = std::move(queue->front().second);
            queue->pop_front();
            side->link.receive(f, now_);
        }
    }
    // B answers each whole line it got with the line upper-cased.
    void echo() {
        for (size_t cr; (cr = b_.received.find('\r', echoed_)) != std::string::npos; echoed_ = cr + 1) {
            std::string line = b_.received.substr(echoed_, cr + 1 - echoed_);
            for (char& c : line) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            ASSERT_TRUE(b_.link.send(line, now_));
        }
    }

    Loss loss_;
    std::deque<std::pair<Time, Frame>> to_a_, to_b_;
    Side a_, b_;
    Time now_ = 0;
    size_t echoed_ = 0;
};

TEST_P(LossyPair, EveryLineArrivesOnceAndInOrder) {
    std::string lines, answers;
    for (int n = 0; n < 60; ++n) {
        const std::string line = "line " + std::to_string(n) + (n % 7 == 0 ? std::string(200, 'x') : "") + "\r";
        lines += line;
        for (char c : line) answers.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    }

    ASSERT_TRUE(a_.link.connect(now_));
    ASSERT_TRUE(run([&] { return a_.link.state() == ax25::LinkState::connected; }, 3600000));
    // The lines go out in bunches, as a user or the station would type them.
    size_t count = 0;
    for (size_t at = 0; at < lines.size(); ++count) {
        const size_t cr = lines.find('\r', at);
        ASSERT_TRUE(a_.link.send(lines.substr(at, cr + 1 - at), now_));
        at = cr + 1;
        if (count % 3 == 2) {
            ASSERT_TRUE(run([&] { return a_.link.queued_bytes() == 0; }, now_ + 3600000));
        }
    }
    ASSERT_TRUE(run([&] { return a_.received.size() >= answers.size() && a_.link.outstanding() == 0; }, now_ + 7200000))
        << "got " << a_.received.size() << " of " << answers.size();
    EXPECT_EQ(b_.received, lines);
    EXPECT_EQ(a_.received, answers);

    const bool a_ends = GetParam() % 2 == 0;
    (a_ends ? a_ : b_).link.disconnect(now_);
    ASSERT_TRUE(run(
        [&] {
            return a_.link.state() == ax25::LinkState::disconnected && b_.link.state() == ax25::LinkState::disconnected;
        },
        now_ + 3600000));
    EXPECT_EQ((a_ends ? a_ : b_).events.back(), Kind::released);
    const Kind other = (a_ends ? b_ : a_).events.back();
    EXPECT_TRUE(other == Kind::disconnected || other == Kind::link_failure) << int(other);
    EXPECT_EQ(std::count(a_.events.begin(), a_.events.end(), Kind::connected), 1);
    EXPECT_EQ(std::count(b_.events.begin(), b_.events.end(), Kind::connected), 1);
    EXPECT_EQ(std::count(a_.events.begin(), a_.events.end(), Kind::reset), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LossyPair, ::testing::Values(1u, 2u, 3u, 42u, 1234u, 99991u));

// Without loss the same exchange costs few frames: one acknowledgement
// per burst or none at all, no resends.
TEST(LosslessPair, NoResendsAndFewAcknowledgements) {
    Loss none{7, 0};
    std::deque<std::pair<Time, Frame>> to_a, to_b;
    Side a("CZ0MER", "CZ1ABC", &none, &to_b), b("CZ1ABC", "CZ0MER", &none, &to_a);
    Time now = 0;
    auto run = [&](Time until) {
        for (;;) {
            Time next = std::min({a.link.next_due(), b.link.next_due(), until});
            if (!to_a.empty()) next = std::min(next, to_a.front().first);
            if (!to_b.empty()) next = std::min(next, to_b.front().first);
            if (next >= until) break;
            now = next;
            for (auto* q : {&to_a, &to_b}) {
                Side& s = q == &to_a ? a : b;
                while (!q->empty() && q->front().first <= now) {
                    s.link.receive(q->front().second, now);
                    q->pop_front();
                }
            }
            a.link.tick(now);
            b.link.tick(now);
        }
        now = until;
        a.collect();
        b.collect();
    };
    a.link.connect(now);
    run(10000);
    const size_t setup = a.radio.sent + b.radio.sent;
    EXPECT_EQ(setup, 2u) << "SABM, UA";
    for (int n = 0; n < 4; ++n) a.link.send("line " + std::to_string(n) + "\r", now);
    run(30000);
    EXPECT_EQ(b.received, "line 0\rline 1\rline 2\rline 3\r");
    EXPECT_EQ(a.radio.sent - 1, 4u) << "four I frames, nothing sent again";
    EXPECT_EQ(b.radio.sent - 1, 1u) << "one RR for the burst of four";
}

} // namespace
