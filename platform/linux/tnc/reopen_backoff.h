// When to try again to open a TNC link that dropped, and what to tell the
// operator about it. An outage lasts from the loss of a working link until a
// reopened one carries something, so a far end that accepts and hangs up at
// once is a failed attempt like a refused one: attempts come 0.5 s apart at
// first and twice as far apart after each failure, at most 8 s, and each
// outage is reported once (lost, the first failure, reopened) however many
// attempts it takes. The caller gives the time, as AnswerWait takes it, so
// that the rules can be tried on a clock of the test's own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace linux_platform {

class ReopenBackoff {
public:
    using Clock = std::chrono::steady_clock;
    using Report = std::function<void(const std::string& line)>;

    static constexpr Clock::duration first_backoff = std::chrono::milliseconds(500);
    static constexpr Clock::duration last_backoff = std::chrono::seconds(8);

    explicit ReopenBackoff(Report report) : report_(std::move(report)) {}

    // The link failed: a read or write error, or the far end hung up.
    void lost(const std::string& why, Clock::time_point now);
    // An attempt to reopen failed before the link was up (or its connect
    // took longer than the wait before the next attempt).
    void attempt_failed(const std::string& why, Clock::time_point now);
    // A connect has begun: it may take until the next attempt would be due.
    void attempt_started(Clock::time_point now) { next_attempt_ = now + backoff_; }
    bool attempt_due(Clock::time_point now) const { return now >= next_attempt_; }
    // The link carried bytes: an outage, if there is one, is over.
    void carried();

private:
    Report report_;
    bool outage_ = false;
    bool failure_reported_ = false;
    Clock::duration backoff_ = first_backoff;
    Clock::time_point next_attempt_{};
};

} // namespace linux_platform
