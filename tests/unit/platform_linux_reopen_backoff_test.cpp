// Reopening a dropped TNC link, on a clock of the test's own: when the
// attempts come and what the operator is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/status_http.h"
#include "platform/linux/tnc/reopen_backoff.h"

namespace {

using linux_platform::ReopenBackoff;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

const std::string lost_report = "TNC link lost: closed by the other end; reopening";
const std::string failed_report = "TNC link: reopening failed: closed by the other end; trying on";
const std::string refused_report = "TNC link: reopening failed: Connection refused; trying on";
const std::string reopened_report = "TNC link reopened";

class ReopenBackoffTest : public ::testing::Test {
protected:
    // The next attempt is due after exactly `wait`, not a moment before;
    // the clock is moved there.
    void expect_attempt_after(milliseconds wait) {
        EXPECT_FALSE(backoff.attempt_due(now + wait - 1us)) << wait.count() << " ms";
        now += wait;
        EXPECT_TRUE(backoff.attempt_due(now)) << wait.count() << " ms";
    }

    std::vector<std::string> reports;
    ReopenBackoff backoff{[this](const std::string& line) { reports.push_back(line); }};
    ReopenBackoff::Clock::time_point now{};
};

TEST_F(ReopenBackoffTest, AttemptsComeTwiceAsFarApartAfterEachFailureUpToEightSeconds) {
    backoff.lost("closed by the other end", now);
    expect_attempt_after(500ms);
    for (const milliseconds wait : {1000ms, 2000ms, 4000ms, 8000ms, 8000ms}) {
        backoff.attempt_failed("Connection refused", now);
        expect_attempt_after(wait);
    }
    EXPECT_EQ(reports, (std::vector<std::string>{lost_report, refused_report}));
}

TEST_F(ReopenBackoffTest, AReopenedLinkThatCarriesNothingIsAFailedAttempt) {
    backoff.carried(); // traffic on a working link is no news
    EXPECT_TRUE(reports.empty());

    // The far end accepts and hangs up at once, again and again.
    backoff.lost("closed by the other end", now);
    expect_attempt_after(500ms);
    backoff.lost("closed by the other end", now);
    expect_attempt_after(1000ms);
    backoff.lost("closed by the other end", now);
    expect_attempt_after(2000ms);

    // Once it carries something the outage is over and the back-off starts anew.
    backoff.carried();
    backoff.lost("closed by the other end", now);
    expect_attempt_after(500ms);
    backoff.lost("closed by the other end", now);
    expect_attempt_after(1000ms);

    // One report of each outage, however many attempts it took.
    EXPECT_EQ(reports,
              (std::vector<std::string>{lost_report, failed_report, reopened_report, lost_report, failed_report}));
}

TEST_F(ReopenBackoffTest, AConnectUnderWayMayTakeUntilTheNextAttemptWouldBeDue) {
    backoff.lost("closed by the other end", now);
    expect_attempt_after(500ms);
    backoff.attempt_started(now);
    expect_attempt_after(500ms);
    backoff.attempt_failed("connect timed out", now);
    expect_attempt_after(1000ms);
    backoff.attempt_started(now);
    expect_attempt_after(1000ms);
}

// The status page counts each outage that ended, not each attempt or each
// carried byte.
TEST_F(ReopenBackoffTest, EachEndedOutageCountsOnceAsAReopen) {
    const uint64_t before = linux_platform::status_link_reopens();
    backoff.carried();
    backoff.lost("closed by the other end", now);
    backoff.attempt_failed("Connection refused", now);
    backoff.lost("closed by the other end", now);
    EXPECT_EQ(linux_platform::status_link_reopens(), before);
    backoff.carried();
    backoff.carried();
    EXPECT_EQ(linux_platform::status_link_reopens(), before + 1);
}

} // namespace
