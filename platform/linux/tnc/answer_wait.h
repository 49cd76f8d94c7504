// A resident driver had the TNC's answer to a command ready by the time the
// station asked for it; over a serial line or a TCP stream it is still on its
// way. The station relies on that readiness where it sends a command and then
// drains without waiting (the version query at set-up, a disconnect), and
// where it reads a selection's stored packets while "a character is
// waiting". So after the station has sent a command (ESC ... CR), the link's
// "is a character waiting?" waits for the answer before it says no: for the
// answer to start, at most `start`, and once bytes flow, until the line has
// been quiet for `gap`.
#pragma once

#include <chrono>
#include <concepts>
#include <string>

#include "tncemu/command_stream.h"

namespace linux_platform {

class AnswerWait {
public:
    using Clock = std::chrono::steady_clock;

    AnswerWait(Clock::duration start, Clock::duration gap) : start_(start), gap_(gap) {}

    // Follows the bytes the station writes; true when one ended a command.
    // This runs for every byte sent, so the clock (now()) is read only then.
    bool sent(unsigned char c, std::invocable auto now) {
        if (splitter_.take(static_cast<char>(c)) != tncemu::CommandSplitter::Took::command_ends) return false;
        open_ = true;
        started_ = false;
        start_until_ = now() + (silent_ ? Clock::duration::zero() : start_);
        return true;
    }
    // The text of the last command, without ESC and CR.
    const std::string& command() const { return splitter_.command(); }

    void received(Clock::time_point now) {
        silent_ = false;
        if (!open_) return;
        started_ = true;
        gap_until_ = now + gap_;
    }

    // How long to wait now for more of an answer; zero when none is awaited.
    // A TNC that let an answer's start pass in silence is not waited for
    // again until it sends something, so that a silent TNC costs one wait
    // and not one per command.
    Clock::duration remaining(Clock::time_point now) {
        if (!open_) return Clock::duration::zero();
        if (!started_) {
            if (now < start_until_) return start_until_ - now;
            silent_ = true;
            return Clock::duration::zero();
        }
        if (now < gap_until_) return gap_until_ - now;
        open_ = false;
        return Clock::duration::zero();
    }

private:
    Clock::duration start_, gap_;
    tncemu::CommandSplitter splitter_;
    bool open_ = false;    // a command's answer has not been seen to its end
    bool started_ = false; // bytes have come since the command
    bool silent_ = false;
    Clock::time_point start_until_{}, gap_until_{};
};

} // namespace linux_platform
