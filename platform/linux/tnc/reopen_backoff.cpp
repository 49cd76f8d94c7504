/*
 * Tracks one outage at a time: lost() starts it, failed attempts stretch the wait, and carried()
 * ends it and resets the wait.
 */
#include "platform/linux/tnc/reopen_backoff.h"

#include <algorithm>

#include "platform/linux/status_http.h"

namespace linux_platform {

void ReopenBackoff::lost(const std::string& why, Clock::time_point now) {
    if (outage_) {
        attempt_failed(why, now); // the reopened link carried nothing
        return;
    }
    report_("TNC link lost: " + why + "; reopening");
    outage_ = true;
    failure_reported_ = false;
    next_attempt_ = now + backoff_;
}

void ReopenBackoff::attempt_failed(const std::string& why, Clock::time_point now) {
    if (!failure_reported_) report_("TNC link: reopening failed: " + why + "; trying on");
    failure_reported_ = true;
    // Doubled before use: after the first 0.5 s wait, failures are followed by waits of 1, 2, 4, 8
    // and then 8 s again.
    backoff_ = std::min(backoff_ * 2, last_backoff);
    next_attempt_ = now + backoff_;
}

void ReopenBackoff::carried() {
    if (!outage_) return;
    report_("TNC link reopened");
    status_note_link_reopened();
    outage_ = false;
    backoff_ = first_backoff;
}

} // namespace linux_platform
