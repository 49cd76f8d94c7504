// The wait for a TNC's answer behind "is a character waiting?" on a stream link.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/tnc/answer_wait.h"

namespace {

using linux_platform::AnswerWait;
using std::chrono::milliseconds;

class AnswerWaitTest : public ::testing::Test {
protected:
    void send(const std::string& bytes) {
        for (char c : bytes) wait.sent(static_cast<unsigned char>(c), [this] { return now; });
    }
    milliseconds remaining() { return std::chrono::duration_cast<milliseconds>(wait.remaining(now)); }

    AnswerWait wait{milliseconds(250), milliseconds(2)};
    AnswerWait::Clock::time_point now{};
};

TEST_F(AnswerWaitTest, OnlyACommandIsAnsweredAndItsAnswerEndsInAPause) {
    EXPECT_EQ(remaining(), milliseconds(0));
    send("reply to a user\r"); // data gets no answer from the TNC
    EXPECT_EQ(remaining(), milliseconds(0));

    send("\x1bS1\r");
    EXPECT_EQ(remaining(), milliseconds(250));
    now += milliseconds(10);
    EXPECT_EQ(remaining(), milliseconds(240));
    wait.received(now); // the answer starts
    EXPECT_EQ(remaining(), milliseconds(2));
    now += milliseconds(1);
    wait.received(now); // and goes on
    now += milliseconds(1);
    EXPECT_EQ(remaining(), milliseconds(1));
    now += milliseconds(1);
    EXPECT_EQ(remaining(), milliseconds(0)); // quiet: complete
    now += milliseconds(1);
    wait.received(now); // what comes later is no answer to wait for
    EXPECT_EQ(remaining(), milliseconds(0));
}

TEST_F(AnswerWaitTest, ASilentTncIsWaitedForOnceUntilItSpeaksAgain) {
    send("\x1bY 32\r");
    now += milliseconds(250);
    EXPECT_EQ(remaining(), milliseconds(0));
    send("\x1bS0\r");
    EXPECT_EQ(remaining(), milliseconds(0)); // silent: not waited for again
    wait.received(now);                      // a late answer still runs to its pause
    EXPECT_EQ(remaining(), milliseconds(2));
    now += milliseconds(2);
    EXPECT_EQ(remaining(), milliseconds(0));
    send("\x1bV\r");
    EXPECT_EQ(remaining(), milliseconds(250)); // it spoke: waited for again
}

TEST(AnswerWait, TheClockIsReadOnlyForTheEndOfACommand) {
    struct Case {
        const char* bytes;
        int clock_reads;
    } cases[] = {
        {"reply to a user\r", 0},          {"\x1bS1", 0},           {"\x1bS1\r", 1},
        {"\x1bI CZ0MER\rand a line\r", 1}, {"\x1bS1\r\x1bS2\r", 2},
    };
    for (const Case& c : cases) {
        AnswerWait wait{milliseconds(250), milliseconds(2)};
        int reads = 0;
        for (const char* p = c.bytes; *p != 0; ++p)
            wait.sent(static_cast<unsigned char>(*p), [&] {
                ++reads;
                return AnswerWait::Clock::time_point{};
            });
        EXPECT_EQ(reads, c.clock_reads) << c.bytes;
    }
}

} // namespace
