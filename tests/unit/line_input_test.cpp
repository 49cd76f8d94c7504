// Line input and sending through the driver, with a station on channel 1.
#include <gtest/gtest.h>

#include <string>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

class LineInput : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        station_reset();
        ASSERT_EQ(tnc_check_driver(), 0);
        ASSERT_TRUE(user.connect());
        tnc_select_channel(1);
        tnc_drain(); // the link report
        user.take_output();
    }
    // The TNC hands a station's packet over at the next selection of its channel.
    void arrive(const std::string& bytes) {
        user.send(bytes);
        tnc_select_channel(1);
    }
    std::string receive_one(const std::string& bytes) {
        arrive(bytes);
        line_buffer[0] = '\0';
        tnc_receive();
        return line_buffer;
    }
    tncemu::ScriptedStation user{fake::tnc(), "CZ1XXX"};
};

TEST_F(LineInput, AssemblesLinesAsTyped) {
    struct Case {
        const char* bytes;
        const char* line;
    } cases[] = {
        {"\n", " "}, // an empty line arrives as one space
        {"\r\n", " "},
        {"ab\bc\n", "ac"},  // BS takes back one character
        {"\bx\n", "x"},     // BS at the start is ignored
        {"x\ty\n", "xy"},   // TAB dropped
        {"x\xe1y\n", "xy"}, // bytes above 0x7F dropped
        {"hello\r\n", "hello"},
    };
    for (const Case& c : cases) EXPECT_EQ(receive_one(c.bytes), c.line) << c.bytes;
}

TEST_F(LineInput, OneLinePerCallAndDrainKeepsTheLast) {
    EXPECT_EQ(receive_one("first\nsecond\n"), "first");
    line_buffer[0] = '\0';
    tnc_receive();
    EXPECT_STREQ(line_buffer, "second");

    arrive("one\ntwo\nthree\npart");
    tnc_drain();
    EXPECT_STREQ(line_buffer, "three");
    EXPECT_STREQ(rx_line, "part"); // a partial line waits for the rest
    // Whatever comes next completes it, here the selection's first answer line.
    EXPECT_EQ(receive_one("ial\n"), "ial");
}

TEST_F(LineInput, OverlongLineIsCutAtTheBuffer) {
    const std::string line(400, 'q');
    EXPECT_EQ(receive_one(line + "\n"), std::string(255, 'q'));
    EXPECT_EQ(receive_one("next\n"), "next");
}

TEST_F(LineInput, EchoShowsEveryReceivedByte) {
    fake::take_console();
    receive_one("a\tb\xe1\n");
    EXPECT_EQ(fake::take_console(), "a\tb\xe1\n");
    echo_off = 1;
    receive_one("quiet\n");
    EXPECT_EQ(fake::take_console(), "");
}

TEST_F(LineInput, SendingIsBoundedAt255Characters) {
    const std::string text(300, 'w');
    tnc_send_string(text.c_str());
    EXPECT_EQ(user.take_output(), std::string(255, 'w'));
    tnc_printf("%s%s", text.c_str(), text.c_str());
    EXPECT_EQ(user.take_output(), std::string(255, 'w'));
}

TEST_F(LineInput, MutedOutputSendsNothingButStillFormats) {
    fake::tnc().clear_commands();
    run_with_output_muted([] {
        // A muted call inside a muted one leaves the outer one muted.
        run_with_output_muted([] { tnc_send_string("inner"); });
        tnc_printf("n=%d\r", 42);
        tnc_send_esc();
        tnc_send_string("D\r");
        tnc_send_cr();
    });
    EXPECT_EQ(output_muted, 0);
    EXPECT_STREQ(tnc_printf_buffer, "n=42\r");
    EXPECT_EQ(user.take_output(), "");
    EXPECT_TRUE(fake::tnc().commands().empty());
    EXPECT_TRUE(user.is_connected());
}

} // namespace
