// Command lines as a user types them, and the answers byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "base/builtin_texts.h"
#include "commands/dispatcher.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

class Dispatcher : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user = &start_with_user("CZ1XXX");
    }
    // Sends a line and returns what came back within a few passes.
    std::string silent_or_answer(const std::string& line) {
        user->send_line(line);
        passes(3);
        return user->take_output();
    }
    tncemu::ScriptedStation* user = nullptr;
};

const std::string unknown_tail = "\"\rviz, benutze, try \"Help\"\r\r->\r";

TEST_F(Dispatcher, CommandWordsMatchExactlyInAnyCase) {
    struct Case {
        const char* line;
        std::string answer;
    } cases[] = {
        {"echo hello", "hello\r\r->\r"},
        {"ECHO Hello World", "Hello World\r\r->\r"},
        {"Echo  two", " two\r\r->\r"},
        {"e x", "x\r\r->\r"},
        {"echo", "Neni co opakovat, nichts zu wiederholen, nothing to echo\r\r->\r"},
        {"echo ", "Neni co opakovat, nichts zu wiederholen, nothing to echo\r\r->\r"},
        {"ech hi", "Neznamy prikaz, unbekannter Befehl, unknown command \"ech hi" + unknown_tail},
        {"echohi", "Neznamy prikaz, unbekannter Befehl, unknown command \"echohi" + unknown_tail},
        {"ukonceni", "Ukonceni CZ0MER neni v planu\r\r->\r"},
        {"UK", "Ukonceni CZ0MER neni v planu\r\r->\r"},
        {"xyz ABC", "Neznamy prikaz, unbekannter Befehl, unknown command \"xyz ABC" + unknown_tail},
    };
    for (const Case& c : cases) EXPECT_EQ(command(*user, c.line), c.answer) << c.line;
}

TEST_F(Dispatcher, UnknownLineIsQuotedWithItsFirst20Characters) {
    EXPECT_EQ(command(*user, "abcdefghijklmnopqrstuvwxyz"),
              "Neznamy prikaz, unbekannter Befehl, unknown command \"abcdefghijklmnopqrst" + unknown_tail);
}

TEST_F(Dispatcher, IgnoresEmptyLinesAndLinesStartingBelowPlus) {
    for (const char* line : {"", " echo x", "*** connected", "!x", "(x"}) EXPECT_EQ(silent_or_answer(line), "") << line;
}

TEST_F(Dispatcher, PromptFollowsThePrivilege) {
    const auto ch = static_cast<uint16_t>(user->channel());
    tnc_set_privilege(ch, Privilege::challenged);
    EXPECT_EQ(command(*user, "e a"), "a\r" + station_test::challenge_prompt);
    tnc_set_privilege(ch, Privilege::sysop);
    EXPECT_EQ(command(*user, "e a"), "a\r" + station_test::sysop_prompt);
}

TEST_F(Dispatcher, QuietChannelIgnoresStrayLinesUntilACommand) {
    channel_quiet[user->channel()] = 1;
    EXPECT_EQ(silent_or_answer("ok"), "");
    EXPECT_EQ(channel_quiet[user->channel()], 1);
    EXPECT_EQ(command(*user, "echo back"), "back\r\r->\r");
    EXPECT_EQ(channel_quiet[user->channel()], 0);
    EXPECT_EQ(command(*user, "ok"), "Neznamy prikaz, unbekannter Befehl, unknown command \"ok" + unknown_tail);
}

TEST_F(Dispatcher, AutorSendsTheAuthorLine) {
    EXPECT_EQ(command(*user, "autor"), std::string(author_text) + "\r\r->\r");
    EXPECT_EQ(command(*user, "AU"), std::string(author_text) + "\r\r->\r");
}

TEST_F(Dispatcher, QuitDisconnectsTheUser) {
    fake::tnc().clear_commands();
    user->send_line("quit");
    passes(2);
    EXPECT_FALSE(user->is_connected());
    const auto commands = fake::tnc().commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "D"), commands.end());
}

TEST_F(Dispatcher, LinesArrivingDuringAReplyAreNotExecuted) {
    // Two lines in one packet: the second is drained by the first reply.
    user->send("echo one\r\necho two\r\n");
    passes(3);
    EXPECT_EQ(user->take_output(), "one\r\r->\r");
}

TEST_F(Dispatcher, ServesSeveralChannels) {
    auto& second = connect("CZ1YYY-7");
    EXPECT_EQ(command(second, "e second"), "second\r\r->\r");
    EXPECT_EQ(command(*user, "e first"), "first\r\r->\r");
    EXPECT_EQ(second.take_output(), "");
}

} // namespace

namespace {

TEST_F(Dispatcher, QuitLeavesTheChannelRecordsInStep) {
    user->send_line("quit");
    passes(3);
    fake::take_console();
    passes(3);
    for (int ch = 1; ch <= 8; ++ch) EXPECT_STREQ(channel_info[ch].call, "") << ch;
    EXPECT_EQ(fake::take_console(), "");
}

} // namespace
