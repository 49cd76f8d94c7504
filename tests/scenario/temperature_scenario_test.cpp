// The outdoor temperature as radio users and the sysop see it, with the
// sensor on the UART at 3F8.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/data_file.h"
#include "core/station.h"
#include "platform/platform.h"
#include "services/temperature.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::default_ini;
using station_test::write_ini;

const std::string bad_parameters = "Chybne parametry prikazu\r";
const std::string sysop_only = "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r";
const std::string no_readings_yet = "Teplota venku 0.0'C v 0:00, max -35.2'C v 0:00, min 40.2'C v 0:00\r";

// Counts one above a calibration value read as exactly its temperature.
constexpr uint16_t c10_0 = 11765, c15_0 = 12195, c20_0 = 12651;

class Temperature : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        configure("CidloCOM 3F8\n");
    }
    // A fresh machine and station whose configuration adds `lines`.
    void configure(const std::string& lines) {
        stations_.clear();
        fake::reset();
        station_reset();
        write_ini(default_ini() + lines);
        fake::attach_sensor(0x3F8);
    }
    // Starts the station with a user; the sensor gives `count` to the first reading.
    void start_reading(uint16_t count, fake::SensorAnswer answer = fake::SensorAnswer::count) {
        fake::set_sensor_count(count);
        fake::set_sensor_answer(answer);
        user = &start_with_user("CZ1XXX");
        fake::tnc().take_broadcasts();
    }
    // The sensor answers `count` at the next minute.
    void next_reading(uint16_t count, fake::SensorAnswer answer = fake::SensorAnswer::count) {
        fake::set_sensor_count(count);
        fake::set_sensor_answer(answer);
        next_minute();
    }
    std::string readings() { return command(*user, "tep ?"); }
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(Temperature, FirstReadingAtStartUpThenOneAMinuteWithTheExtremesAndTheirTimes) {
    start_reading(c15_0 + 100);
    EXPECT_EQ(fake::sensor_requests(), 1u);
    EXPECT_EQ(command(*user, "tep"),
              "Teplota venku 16.1'C v 10:00, max 16.1'C v 10:00, min 16.1'C v 10:00\r" + user_prompt);
    next_reading(c15_0);
    next_reading(c20_0);
    next_reading(c10_0 + 500); // 15.7 degrees: neither extreme moves
    EXPECT_EQ(fake::sensor_requests(), 4u);
    EXPECT_EQ(readings(),
              "Teplota venku 15.7'C v 10:03 (12265)\r"
              "max 20.0'C v 10:02 (12651)\r"
              "min 15.0'C v 10:01 (12195)\r" +
                  user_prompt);
}

TEST_F(Temperature, ExchangeIsAbandonedOnSilenceAWrongFirstByteOrAJumpOfMoreThan1000) {
    start_reading(c10_0);
    struct Case {
        const char* what;
        fake::SensorAnswer answer;
        uint16_t count;
        bool accepted;
    } cases[] = {
        {"silent", fake::SensorAnswer::silent, c10_0 + 10, false},
        {"wrong first byte", fake::SensorAnswer::wrong_first_byte, c10_0 + 10, false},
        // What was left of the answer before is not taken for this one.
        {"up by 1000", fake::SensorAnswer::count, c10_0 + 1000, true},
        {"up by 1001", fake::SensorAnswer::count, c10_0 + 1001, false},
        {"down by 1000", fake::SensorAnswer::count, c10_0 - 1000, true},
        {"down by 1001", fake::SensorAnswer::count, c10_0 - 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_last = {9, 59, temp_from_count(c10_0), c10_0};
        fake::set_sensor_count(c.count);
        fake::set_sensor_answer(c.answer);
        const unsigned long requests = fake::sensor_requests();
        const uint32_t began = pf_seconds_since_1970();
        sensor_sample();
        const uint32_t took = pf_seconds_since_1970() - began;
        EXPECT_EQ(fake::sensor_requests(), requests + 1);
        EXPECT_EQ(temp_last.count, c.accepted ? c.count : c10_0);
        EXPECT_EQ(temp_last.hour, c.accepted ? 10 : 9);
        if (c.answer == fake::SensorAnswer::silent) {
            EXPECT_GE(took, 2u);
            EXPECT_LE(took, 3u);
        } else {
            EXPECT_EQ(took, 0u) << "an answer is taken at once";
        }
    }
}

TEST_F(Temperature, ExtremesAreForgottenWithTheReadingAtMidnight) {
    fake::set_clock(2026, 1, 5, 23, 59, 0);
    start_reading(c20_0);
    next_reading(c10_0);
    EXPECT_EQ(command(*user, "tep"),
              "Teplota venku 10.0'C v 0:00, max 10.0'C v 0:00, min 10.0'C v 0:00\r" + user_prompt);
}

TEST_F(Temperature, ExtremesRunOnWhenTheMidnightReadingIsLost) {
    fake::set_clock(2026, 1, 5, 23, 59, 0);
    start_reading(c20_0);
    next_reading(c10_0, fake::SensorAnswer::silent);
    next_reading(c10_0);
    EXPECT_EQ(command(*user, "tep"),
              "Teplota venku 10.0'C v 0:01, max 20.0'C v 23:59, min 10.0'C v 0:01\r" + user_prompt);
}

TEST_F(Temperature, CommandForms) {
    start_reading(0, fake::SensorAnswer::silent);
    struct Step {
        const char* line;
        bool sysop;
        std::string answer;
    } steps[] = {
        {"tep", false, no_readings_yet},
        {"teplota ?", false, "Teplota venku 0.0'C v 0:00 (61234)\rmax -35.2'C v 0:00 (0)\rmin 40.2'C v 0:00 (0)\r"},
        {"tep ! 12630", false, "Simulovana teplota 19.7'C (12630)\r"},
        {"tep ! 8952", false, "Simulovana teplota -22.2'C (8952)\r"},
        {"tep ! 14718", false, "Simulovana teplota 40.1'C (14718)\r"},
        {"tep ! 299", false, "Simulovana teplota -3200.0'C (299)\r"},
        {"tep ! 10785", false, "Simulovana teplota -0.4'C (10785)\r"},
        {"tep !", false, bad_parameters},
        {"tep ! x", false, bad_parameters},
        {"tep & 12630 10:12 8952 3:51", false, sysop_only},
        {"tep", false, no_readings_yet},
        {"tep &", true, bad_parameters},
        {"tep & x", true, bad_parameters},
        {"tep", true, no_readings_yet},
        {"tep & 12630 10:12 8952 3:51", true,
         "Hranice teploty umele nastaveny\r"
         "Teplota venku 0.0'C v 0:00, max 19.7'C v 10:12, min -22.2'C v 3:51\r"},
        // Values that do not read stay as they were.
        {"tep & 12651 11", true,
         "Hranice teploty umele nastaveny\r"
         "Teplota venku 0.0'C v 0:00, max 20.0'C v 11:12, min -22.2'C v 3:51\r"},
        {"tep ?x", false, "Teplota venku 0.0'C v 0:00, max 20.0'C v 11:12, min -22.2'C v 3:51\r"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        s.sysop ? grant_sysop(*user) : revoke_sysop(*user);
        EXPECT_EQ(command(*user, s.line), s.answer + (s.sysop ? sysop_prompt : user_prompt));
    }
}

TEST_F(Temperature, BroadcastEvery24MinutesAtSlot18WithTheReadingOfThatMinute) {
    start_reading(c10_0);
    minutes_since_start = 40;
    next_reading(c10_0); // 41: nothing
    EXPECT_EQ(fake::tnc().take_broadcasts(), "");
    next_reading(c15_0); // 42 = slot 18
    EXPECT_EQ(fake::tnc().take_broadcasts(), "Teplota venku 15.0'C v 10:02, max 15.0'C v 10:02, min 10.0'C v 10:00\r");
    EXPECT_EQ(user->take_output(), "");
}

TEST_F(Temperature, WithoutASensorNoReadingsAndNoBroadcast) {
    struct Case {
        const char* cidlo_com;
        std::string answer;
    } cases[] = {
        {"CidloCOM 0\n", "Teplotni cidlo nepripojeno, temperature sensor not connected\r"},
        {"CidloCOM 8000\n", no_readings_yet}, // negative: no readings, but the values are shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cidlo_com);
        configure(c.cidlo_com);
        start_reading(c10_0);
        minutes_since_start = 41;
        next_reading(c10_0); // 42 = slot 18
        EXPECT_EQ(fake::sensor_requests(), 0u);
        EXPECT_EQ(fake::tnc().take_broadcasts(), "");
        EXPECT_EQ(command(*user, "tep"), c.answer + user_prompt);
    }
}

TEST_F(Temperature, ExtremesSurviveARestartInHeaderLine1) {
    start_reading(c15_0);
    next_reading(c10_0);
    data_save();
    EXPECT_EQ(station_test::read_drive_file("FLEXNET/meridan.dat").substr(0, 24), "12195 10:0 11765 10:1\r\n0");

    configure("CidloCOM 3F8\n");
    station_test::write_drive_file("FLEXNET/meridan.dat",
                                   "12195 10:0 11765 10:1\r\n0 0 2 54 12\r\n6:30 0 0\r\n123\r\n");
    start_reading(0, fake::SensorAnswer::silent);
    EXPECT_EQ(command(*user, "tep"),
              "Teplota venku 0.0'C v 0:00, max 15.0'C v 10:00, min 10.0'C v 10:01\r" + user_prompt);
}

// Counts of 0 were saved before any reading was accepted: they load as
// no usable reading, which the next reading beats as the maximum only.
TEST_F(Temperature, SavedCountsOf0LoadAsNoUsableReading) {
    station_test::write_drive_file("FLEXNET/meridan.dat", "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n123\r\n");
    start_reading(c10_0);
    EXPECT_EQ(command(*user, "tep"),
              "Teplota venku 10.0'C v 10:00, max 10.0'C v 10:00, min -3200.0'C v 0:00\r" + user_prompt);
}

} // namespace
