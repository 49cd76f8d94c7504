// When a host-mode driver polls its TNC, which speaks only when asked: at
// once after anything was sent or received, every `brisk` for `brisk_time`
// after that, then twice as far apart after each round of polls that found
// nothing, down to one every `idle`. The caller gives the time, so that the
// schedule can be tried on a clock of the test's own.
#pragma once

#include <algorithm>
#include <chrono>

namespace linux_platform {

class PollSchedule {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration brisk = std::chrono::microseconds(250);
    static constexpr Clock::duration brisk_time = std::chrono::milliseconds(100);
    static constexpr Clock::duration idle = std::chrono::milliseconds(250);

    // Something was sent or received: poll at once, and briskly for a while.
    void activity(Clock::time_point now) {
        last_activity_ = now;
        interval_ = brisk;
        due_ = now;
    }
    // A round of polls begins; found() when one of them brought something.
    void round_begins() { empty_ = true; }
    void found() { empty_ = false; }
    // The round ended: a round that found something is followed by another
    // at once, an empty one by a pause, the longer the link has been quiet.
    void round_done(Clock::time_point now) {
        if (!empty_) {
            due_ = now;
            empty_ = true;
            return;
        }
        if (now - last_activity_ >= brisk_time) interval_ = std::min(interval_ * 2, idle);
        due_ = now + interval_;
    }
    // Poll again at once, at the pace the schedule has reached.
    void poll_now(Clock::time_point now) { due_ = now; }
    Clock::time_point due() const { return due_; }

private:
    Clock::time_point last_activity_{}, due_{};
    Clock::duration interval_ = brisk;
    bool empty_ = true;
};

} // namespace linux_platform
