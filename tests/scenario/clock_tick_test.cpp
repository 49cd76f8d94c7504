// The minute rhythm: duties once a minute, broadcasts, counters and the planned end.
#include <gtest/gtest.h>

#include <string>

#include "base/builtin_texts.h"
#include "base/clock.h"
#include "base/config.h"
#include "commands/planned_end.h"
#include "core/clock_tick.h"
#include "mail/box.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

class ClockTick : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user = &start_with_user("CZ1XXX");
        fake::tnc().take_broadcasts();
    }
    void make_sysop() { grant_sysop(*user); }
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(ClockTick, NewMinuteRunsDutiesInsteadOfTheDispatcher) {
    const uint32_t minutes = minutes_since_start;
    passes(3);
    EXPECT_EQ(minutes_since_start, minutes);
    EXPECT_FALSE(new_minute);

    user->send_line("e hi");
    fake::advance_seconds(60);
    passes(1); // the minute pass: duties only
    EXPECT_TRUE(new_minute);
    EXPECT_EQ(minutes_since_start, minutes + 1);
    EXPECT_EQ(user->take_output(), "");
    passes(1);
    EXPECT_FALSE(new_minute);
    EXPECT_EQ(minutes_since_start, minutes + 1);
    EXPECT_EQ(user->take_output(), "hi\r\r->\r");
}

TEST_F(ClockTick, BroadcastSlotsFollowMinutesSinceStart) {
    const std::string id = std::string("CZ0MER via CZ0NOD - ") + station_title + "\r";
    minutes_since_start = 23; // the next tick makes 24: identification
    next_minute();
    EXPECT_EQ(fake::tnc().take_broadcasts(), id);
    next_minute(); // 25: nothing
    EXPECT_EQ(fake::tnc().take_broadcasts(), "");
    minutes_since_start = 32; // 33 = slot 9: name days
    next_minute();
    // 2026-01-05 10:02 is a Monday: Dalimil.
    EXPECT_EQ(fake::tnc().take_broadcasts(),
              "Dnes (pondeli 5.ledna) ma svatek Dalimil,\rzitra Tri kralove, pozitri Vilma\r");
    minutes_since_start = 41; // 42 = slot 18: no sensor configured
    next_minute();
    EXPECT_EQ(fake::tnc().take_broadcasts(), "");
    EXPECT_EQ(user->take_output(), "");
}

TEST_F(ClockTick, StatusLineAtEveryNewMinute) {
    fake::take_console();
    next_minute();
    const std::string line = "\xdb\xdb 10:01 \xdb " + std::to_string(user->channel()) + " CZ1XXX \xdb\n";
    EXPECT_NE(fake::take_console().find(line), std::string::npos);
}

TEST_F(ClockTick, NextFreeIdWrapsAbove990) {
    next_free_id = 990;
    next_minute();
    EXPECT_EQ(next_free_id, 990);
    next_free_id = 991;
    next_minute();
    EXPECT_EQ(next_free_id, 1);
}

// The clock tick alone: the main loop would make an attempt with them.
TEST_F(ClockTick, BoxRetryCountdownRechargesTheAttempts) {
    const auto minute_tick = [] {
        PfTime t;
        pf_get_time(&t);
        fake::advance_seconds(60 - t.second);
        clock_tick();
    };
    box_path_count = 1;
    box_retry_wait = 1;
    minute_tick();
    EXPECT_EQ(box_retry_wait, 0);
    EXPECT_EQ(box_attempts_left, 0);
    minute_tick();
    EXPECT_EQ(box_attempts_left, 2);
    EXPECT_EQ(box_retry_wait, 30000);
}

TEST_F(ClockTick, SavesDataEverySixHours) {
    const std::string path = "FLEXNET/meridan.dat";
    struct Case {
        int hour, minute;
        bool saves;
    } cases[] = {{5, 59, false}, {6, 0, true}, {6, 1, false}, {5, 0, false}, {0, 0, true}, {18, 0, true}};
    for (const Case& c : cases) {
        // Two minutes before: let the minute before pass, then step in.
        fake::set_clock(2026, 1, 6, c.hour, c.minute, 0);
        fake::advance_seconds(-120);
        next_minute();
        ::unlink((fake::drive_dir('C') + "/" + path).c_str());
        next_minute();
        EXPECT_EQ(!station_test::read_drive_file(path).empty(), c.saves) << c.hour << ":" << c.minute;
    }
}

TEST_F(ClockTick, EndCommandShowsRefusesAndPlans) {
    EXPECT_EQ(command(*user, "ukonceni"), "Ukonceni CZ0MER neni v planu\r\r->\r");
    EXPECT_EQ(command(*user, "ukonceni 10"),
              "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r\r->\r");
    EXPECT_EQ(minutes_to_end, 30000);
    make_sysop();
    struct Case {
        const char* line;
        const char* answer;
        int minutes;
        int code;
    } cases[] = {
        {"uk 10 7", "Ukonceni CZ0MER za 10 minut, navratovy kod 7\r\rS->\r", 10, 7},
        {"uk 20", "Ukonceni CZ0MER za 20 minut, navratovy kod 7\r\rS->\r", 20, 7},
        {"uk 0", "Ukonceni CZ0MER za 1 minut, navratovy kod 7\r\rS->\r", 1, 7},
        {"uk 0x10 010", "Ukonceni CZ0MER za 16 minut, navratovy kod 8\r\rS->\r", 16, 8},
        {"uk 32767", "Ukonceni CZ0MER neni v planu\r\rS->\r", 30000, 8},
        {"uk 5 200", "Ukonceni CZ0MER za 5 minut, navratovy kod 200\r\rS->\r", 5, 200},
        {"uk 30000", "Ukonceni CZ0MER neni v planu\r\rS->\r", 30000, 200},
        {"uk x", "Ukonceni CZ0MER neni v planu\r\rS->\r", 30000, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command(*user, c.line), c.answer) << c.line;
        EXPECT_EQ(minutes_to_end, c.minutes) << c.line;
        EXPECT_EQ(exit_code, c.code) << c.line;
    }
}

TEST_F(ClockTick, PlannedEndWarnsEveryMinuteAndEndsWithItsCode) {
    make_sysop();
    command(*user, "uk 3 7");
    for (const char* count : {" bude za 2 minut", " bude za 1 minut", " je prave"}) {
        next_minute();
        const std::string warning = std::string("POZOR - CZ0MER") + count + " ukoncen!\r\r";
        EXPECT_EQ(user->take_output(), warning);
        EXPECT_NE(fake::tnc().take_broadcasts().find(warning), std::string::npos);
    }
    EXPECT_EQ(minutes_to_end, 0);
    // A minute that still comes (inside a wait) neither counts on nor warns.
    next_minute();
    EXPECT_EQ(minutes_to_end, 0);
    EXPECT_EQ(user->take_output(), "");
    EXPECT_EQ(command(*user, "uk"), "Ukonceni CZ0MER za 0 minut, navratovy kod 7\r\rS->\r");
    EXPECT_EQ(shutdown(), 7);
}

TEST_F(ClockTick, PlannedEndWithCode200RestartsAfterSaving) {
    make_sysop();
    command(*user, "uk 1 200");
    next_minute();
    EXPECT_EQ(minutes_to_end, 0);
    EXPECT_THROW(shutdown(), fake::Restart);
    EXPECT_FALSE(station_test::read_drive_file("FLEXNET/meridan.dat").empty());
}

} // namespace
