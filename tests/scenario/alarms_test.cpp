// Daily alarms: set, updated, listed and cancelled by command, and written
// to the user at their minute, on every channel the user is on or through a
// call-out along the stored path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/builtin_texts.h"
#include "commands/dispatcher.h"
#include "platform/platform.h"
#include "services/alarms.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

const std::string bad_parameters = "Chybne parametry prikazu\r" + user_prompt;

std::string block(const std::string& text) {
    return "//b\r" + std::string(station_title) + ", BUDIK!\r" + text + "\r\r";
}

bool tnc_was_told(const std::string& command) {
    const auto commands = fake::tnc().commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

bool tnc_was_told_to_connect() {
    const auto commands = fake::tnc().commands();
    return std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c[0] == 'C'; });
}

class Alarms : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user = &start_with_user("CZ1XXX");
    }
    // The fake clock starts at 10:00; the alarms below are set for 10:01.
    void alarm_minute() {
        fake::tnc().clear_commands();
        next_minute();
    }
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(Alarms, SetUpdateListAndCancelAsTyped) {
    const Exchange exchanges[] = {
        {"budik", "Nastaveno:\r" + user_prompt},
        {"budik 19 30 Zacinaji zpravy v TV", "CZ1XXX nastaveno 19:30 \"Zacinaji zpravy v TV\"\r" + user_prompt},
        {"BUDIK 19 30 Zacinaji zpravy v TV", "CZ1XXX jiz takto nastaven\r" + user_prompt},
        {"bud 19 31 Zacinaji zpravy v TV", "CZ1XXX opraveno 19:31 \"Zacinaji zpravy v TV\"\r" + user_prompt},
        {"bud 19 31 Jine", "CZ1XXX opraveno 19:31 \"Jine\"\r" + user_prompt},
        {"budik 24 0 x", bad_parameters},
        {"budik 0 60 x", bad_parameters},
        {"budik -1 0 x", bad_parameters},
        {"budik 7", bad_parameters},
        {"budik kava 7 30", bad_parameters},
        {"budik 0 0", "CZ1XXX opraveno 0:00 \"\"\r" + user_prompt},
        {"budik 7 08", "CZ1XXX opraveno 7:00 \"\"\r" + user_prompt},
        {"budik 0x7 0 Hex", "CZ1XXX opraveno 7:00 \"x7 0 Hex\"\r" + user_prompt},
        {"budik 7 30 2x kavu", "CZ1XXX opraveno 7:30 \"x kavu\"\r" + user_prompt},
        {"budik", "Nastaveno:\rCZ1XXX pres , 7:30 \"x kavu\"\r" + user_prompt},
        {"budik zrus CZ1YYY", "CZ1XXX zruseno, 7:30 \"x kavu\"\r" + user_prompt},
        {"budik Z", "CZ1XXX nema nic nastaveno\r" + user_prompt},
        {"budik zr 7 30", bad_parameters},
    };
    for (const Exchange& e : exchanges) EXPECT_EQ(command(*user, e.line), e.reply) << e.line;
}

TEST_F(Alarms, ListedInCallOrderWithTheirPaths) {
    auto& far = connect("CZ1YYY-5 via cz1nod CZ2NOD");
    auto& near = connect("CZ1AAA");
    EXPECT_EQ(command(far, "budik 6 5 Vstavat"), "CZ1YYY nastaveno 6:05 \"Vstavat\"\r" + user_prompt);
    EXPECT_EQ(command(*user, "budik 19 30 Zpravy"), "CZ1XXX nastaveno 19:30 \"Zpravy\"\r" + user_prompt);
    EXPECT_EQ(command(near, "budik 12 0 Obed"), "CZ1AAA nastaveno 12:00 \"Obed\"\r" + user_prompt);
    // The same alarm from another path is an update.
    far.disconnect();
    auto& far_again = connect("CZ1YYY via CZ3NOD");
    EXPECT_EQ(command(far_again, "budik 6 5 Vstavat"), "CZ1YYY opraveno 6:05 \"Vstavat\"\r" + user_prompt);

    EXPECT_EQ(command(*user, "bud"), "Nastaveno:\rCZ1XXX pres , 19:30 \"Zpravy\"\r" + user_prompt);
    grant_sysop(*user);
    EXPECT_EQ(command(*user, "bud"),
              "Nastaveno:\r"
              "CZ1AAA pres , 12:00 \"Obed\"\r"
              "CZ1XXX pres , 19:30 \"Zpravy\"\r"
              "CZ1YYY pres CZ3NOD, 6:05 \"Vstavat\"\r\rS->\r");
    // The sysop names the call whose alarm goes.
    EXPECT_EQ(command(*user, "bud zrus cz1yyy"), "CZ1YYY zruseno, 6:05 \"Vstavat\"\r\rS->\r");
    EXPECT_EQ(command(*user, "bud z CZ1YYY"), "CZ1YYY nema nic nastaveno\r\rS->\r");
    EXPECT_EQ(command(*user, "bud z"), " nema nic nastaveno\r\rS->\r");
    EXPECT_EQ(command(*user, "bud zrus"), " nema nic nastaveno\r\rS->\r");
    EXPECT_EQ(command(*user, "bud"),
              "Nastaveno:\r"
              "CZ1AAA pres , 12:00 \"Obed\"\r"
              "CZ1XXX pres , 19:30 \"Zpravy\"\r\rS->\r");
}

TEST_F(Alarms, RefusedWhenMemoryIsShort) {
    fake::set_free_memory(fake::held_memory() + 999);
    EXPECT_EQ(command(*user, "budik 7 0 x"), "Neni volna pamet, kein Freispeicher, memory full\r" + user_prompt);
    EXPECT_EQ(alarms, nullptr);
}

TEST_F(Alarms, DeliveredOnEveryChannelOfTheUserWithoutACallOut) {
    auto& other = connect("CZ1YYY");
    auto& second_link = connect("cz1xxx-7 via CZ1NOD");
    command(*user, "budik 10 1 Kafe");
    command(other, "budik 11 0 Later");
    for (auto* s : {user, &other, &second_link}) s->take_output();

    alarm_minute();
    EXPECT_EQ(user->take_output(), block("Kafe"));
    EXPECT_EQ(second_link.take_output(), block("Kafe"));
    EXPECT_EQ(other.take_output(), "");
    EXPECT_FALSE(tnc_was_told_to_connect());
    EXPECT_EQ(fake::tnc().selected_channel(), 0);

    // A stray line gets no answer until a command has been given.
    user->send_line("ok");
    passes(2);
    EXPECT_EQ(user->take_output(), "");
    EXPECT_EQ(command(*user, "e hi"), "hi\r" + user_prompt);
    EXPECT_EQ(command(*user, "ok"),
              "Neznamy prikaz, unbekannter Befehl, unknown command \"ok\"\rviz, benutze, "
              "try \"Help\"\r" +
                  user_prompt);

    // The alarm stays and fires again the next day, but not before.
    passes(3);
    next_minute();
    EXPECT_EQ(user->take_output(), "");
    fake::set_clock(2026, 1, 6, 10, 0, 30);
    passes(1);
    alarm_minute();
    EXPECT_EQ(user->take_output(), block("Kafe"));
}

TEST_F(Alarms, AnAbsentUserIsCalledThroughTheStoredPath) {
    auto& away = connect("CZ1YYY-3 via CZ1NOD CZ2NOD");
    auto& direct = connect("CZ1ZZZ");
    command(away, "budik 10 1 Budicek");
    command(direct, "budik 10 1 Direct");
    away.disconnect();
    direct.disconnect();
    passes(2);
    tncemu::ScriptedStation called(fake::tnc(), "CZ1YYY");
    called.listen();

    alarm_minute();
    // Both channels freed by the two users: the first goes to CZ1YYY through
    // its nodes, the second fails to connect to CZ1ZZZ, who is not listening.
    EXPECT_TRUE(tnc_was_told("C CZ1YYY CZ1NOD CZ2NOD"));
    EXPECT_TRUE(tnc_was_told("C CZ1ZZZ "));
    ASSERT_TRUE(called.is_connected());
    EXPECT_EQ(called.take_output(), block("Budicek"));
    EXPECT_EQ(fake::tnc().selected_channel(), 0);

    called.send_line("kdo je tam");
    passes(2);
    EXPECT_EQ(called.take_output(), "");
    called.send_line("quit");
    passes(2);
    EXPECT_FALSE(called.is_connected());
}

TEST_F(Alarms, ACallOutNobodyAnswersFailsAndFreesTheChannel) {
    fake::tnc().set_clock([] { return std::chrono::milliseconds(int64_t{pf_seconds_since_1970()} * 1000); });
    fake::tnc().set_link_failure_delay(std::chrono::seconds(40));
    command(*user, "budik 10 1 Nikdo");
    user->disconnect();
    passes(1);
    alarm_minute();
    EXPECT_TRUE(tnc_was_told("C CZ1XXX "));
    passes(1);
    EXPECT_STREQ(channel_info[1].call, "CZ1XXX"); // taken while the link is set up
    fake::advance_seconds(40);
    fake::take_console();
    passes(2);
    EXPECT_NE(fake::take_console().find("* (1) LINK FAILURE with CZ1XXX *"), std::string::npos);
    EXPECT_STREQ(channel_info[1].call, "");
}

TEST_F(Alarms, NotDeliveredWhenEveryChannelHoldsSomeoneElse) {
    command(*user, "budik 10 1 Nikdo");
    user->disconnect();
    passes(1);
    for (int i = 0; i < 8; ++i) connect("CZ2AA" + std::to_string(i));
    passes(1);
    alarm_minute();
    EXPECT_FALSE(tnc_was_told_to_connect());
    for (auto& s : stations_) EXPECT_EQ(s->take_output().find("BUDIK"), std::string::npos);
}

// A line waiting on a channel that the scan passes over is drained there, so
// that the next selection reads its own answer: the sysop on the next channel
// keeps the login and gets the alarm.
TEST_F(Alarms, TheScanStaysInStepWithLinesWaitingOnItsChannels) {
    auto& sysop = connect("CZ1YYY");
    ASSERT_EQ(sysop.channel(), user->channel() + 1);
    passes(1); // the station sees the new station first
    grant_sysop(sysop);
    EXPECT_EQ(command(sysop, "budik 10 1 Kontrola"), "CZ1YYY nastaveno 10:01 \"Kontrola\"\r\rS->\r");
    fake::take_console();

    user->send_line("echo lost");
    alarm_minute();
    EXPECT_EQ(sysop.take_output(), block("Kontrola"));
    EXPECT_EQ(channel_info[sysop.channel()].privilege, Privilege::sysop);
    EXPECT_FALSE(tnc_was_told_to_connect());
    EXPECT_NE(fake::take_console().find("echo lost"), std::string::npos);
    passes(2);
    EXPECT_EQ(user->take_output(), "");
    EXPECT_EQ(command(sysop, "e still"), "still\r\rS->\r");
}

} // namespace
