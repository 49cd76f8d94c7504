// When the host-mode driver polls its TNC, on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/linux/tnc/poll_schedule.h"

namespace {

using linux_platform::PollSchedule;
using Clock = PollSchedule::Clock;
using std::chrono::milliseconds;

// An idle link from `from` to `until`: every poll is made when due and finds
// nothing. The moments of the polls, as offsets from `from`.
std::vector<Clock::duration> idle_polls(PollSchedule& polls, Clock::time_point from, Clock::duration span) {
    std::vector<Clock::duration> at;
    for (Clock::time_point now = polls.due(); now - from <= span; now = polls.due()) {
        at.push_back(now - from);
        polls.round_begins();
        polls.round_done(now);
    }
    return at;
}

TEST(PollSchedule, BriskAfterActivityThenSlowerDownToFourPollsASecond) {
    const Clock::time_point t0{std::chrono::hours(1)};
    PollSchedule polls;
    polls.activity(t0);
    const auto at = idle_polls(polls, t0, std::chrono::milliseconds(1500));
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.front(), Clock::duration::zero()) << "at once after activity";
    for (size_t i = 1; i < at.size(); ++i) {
        const auto gap = at[i] - at[i - 1];
        if (at[i - 1] < PollSchedule::brisk_time) {
            EXPECT_EQ(gap, PollSchedule::brisk) << "brisk at " << at[i - 1].count();
        } else {
            const auto previous = at[i - 1] - at[i - 2];
            EXPECT_EQ(gap, std::min(previous * 2, PollSchedule::idle)) << "slowing at " << at[i - 1].count();
        }
    }
    // The last second of the span polls four times.
    const auto in_last_second =
        std::count_if(at.begin(), at.end(), [](Clock::duration d) { return d > milliseconds(500); });
    EXPECT_EQ(in_last_second, 4);
    EXPECT_LT(at.size(), 1010u) << "polled continually";
}

TEST(PollSchedule, WhatAPollBringsAndNewActivityMakeItBriskAgain) {
    const Clock::time_point t0{std::chrono::hours(1)};
    PollSchedule polls;
    polls.activity(t0);
    idle_polls(polls, t0, std::chrono::seconds(5));
    const Clock::time_point later = polls.due();
    EXPECT_EQ(idle_polls(polls, later, PollSchedule::idle).size(), 2u) << "at rest: one poll every idle interval";

    // A round that found something is followed by another at once.
    const Clock::time_point now = polls.due();
    polls.round_begins();
    polls.found();
    polls.round_done(now);
    EXPECT_EQ(polls.due(), now);

    // Activity: brisk again, from its moment.
    polls.activity(now + milliseconds(3));
    polls.round_begins();
    polls.round_done(now + milliseconds(3));
    EXPECT_EQ(polls.due(), now + milliseconds(3) + PollSchedule::brisk);
}

} // namespace
