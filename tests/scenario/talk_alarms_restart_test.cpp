// Talk messages and alarms across a restart: what the data file keeps of
// them and what it gives back.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "core/station.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::read_drive_file;
using station_test::write_drive_file;

const char data_file[] = "FLEXNET/meridan.dat";

std::string dos_lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

class TalkAlarmsRestart : public station_test::StationTest {};

TEST_F(TalkAlarmsRestart, BothSurviveASaveAndALoad) {
    auto& user = start_with_user("CZ1XXX via CZ1NOD");
    command(user, "budik 19 30 Zacinaji zpravy v TV");
    auto& other = connect("CZ1AAA");
    command(other, "budik 0 0");
    fake::set_clock(2026, 12, 24, 18, 5, 9);
    passes(2);
    command(user, "t cz1yyy Vecer tu nejsem");
    command(user, "t cz1zzz  two  spaces ");
    EXPECT_EQ(shutdown(), 0);

    EXPECT_EQ(read_drive_file(data_file), dos_lines({
                                              "0 0:0 0 0:0",
                                              "0 0 2 54 12",
                                              "6:30 2 1",
                                              "83",
                                              "0 0",
                                              "CZ1AAA",
                                              "",
                                              "",
                                              "83",
                                              "19 30",
                                              "CZ1XXX",
                                              "CZ1NOD",
                                              "Zacinaji zpravy v TV",
                                              "58",
                                              "24 12 18 5 9",
                                              "CZ1XXX",
                                              "CZ1YYY",
                                              "Vecer tu nejsem",
                                              "58",
                                              "24 12 18 5 9",
                                              "CZ1XXX",
                                              "CZ1ZZZ",
                                              "two  spaces ",
                                              "123",
                                              "",
                                          }));

    stations_.clear();
    station_reset();
    auto& sysop = start_with_user("CZ1SYS");
    EXPECT_EQ(next_free_id, 4); // the loaded messages took 3 and 4
    passes(1);
    grant_sysop(sysop);
    EXPECT_EQ(command(sysop, "bud"),
              "Nastaveno:\r"
              "CZ1AAA pres , 0:00 \"\"\r"
              "CZ1XXX pres CZ1NOD, 19:30 \"Zacinaji zpravy v TV\"\r\rS->\r");
    EXPECT_EQ(command(sysop, "t"),
              "Vzkazy:\r"
              "CZ1XXX->CZ1YYY, ID=3, 24.12. 18:05:09 \"Vecer tu nejsem\"\r"
              "CZ1XXX->CZ1ZZZ, ID=4, 24.12. 18:05:09 \"two  spaces \"\r\rS->\r");
}

TEST_F(TalkAlarmsRestart, ARecordCutShortByTheEndOfTheFileIsDropped) {
    const std::string complete = dos_lines({"0 0:0 0 0:0", "0 0 2 54 12", "6:30 0 0", "58", "1 2 3 4 5", "CZ1XXX",
                                            "CZ1YYY", "kept", "83", "7 0", "CZ1XXX", "CZ1NOD", "kept"});
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"talk without its text", "58\r\n1 2 3 4 5\r\nCZ1AAA\r\nCZ1BBB"},
        {"talk without its numbers", "58\r\n"},
        {"alarm without its path and text", "83\r\n8 0\r\nCZ1AAA\r\n"},
    };
    for (const auto& c : cases) {
        stations_.clear();
        station_reset();
        write_drive_file(data_file, complete + c.tail);
        auto& sysop = start_with_user("CZ1SYS");
        passes(1);
        grant_sysop(sysop);
        EXPECT_EQ(command(sysop, "t"), "Vzkazy:\rCZ1XXX->CZ1YYY, ID=1, 1.2. 3:04:05 \"kept\"\r\rS->\r") << c.what;
        EXPECT_EQ(command(sysop, "bud"), "Nastaveno:\rCZ1XXX pres CZ1NOD, 7:00 \"kept\"\r\rS->\r") << c.what;
    }
}

} // namespace
