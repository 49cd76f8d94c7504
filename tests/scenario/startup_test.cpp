// Start-up, the main loop's ends and the TNC set-up as the TNC sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/builtin_texts.h"
#include "commands/planned_end.h"
#include "tests/support/station_fixture.h"

namespace {

using station_test::StationTest;

std::string connect_text_command() { return std::string("U 1 ") + station_title + ", \"Help\" pomoc, \"Quit\" konec"; }

// The commands of the set-up, up to and including the final selection of channel 0.
std::vector<std::string> init_commands() {
    std::vector<std::string> all = fake::tnc().commands();
    const auto last = std::find(all.begin() + 1, all.end(), "S0");
    return {all.begin(), last == all.end() ? all.end() : last + 1};
}

TEST_F(StationTest, InitialisesTheTncInOrder) {
    const std::string base = "MyCall CZ0MER\nMyPwd ABCDEFGHIJKLMNOP\nSecretCall CZ0SEC\n";
    struct Case {
        std::string nodes, broadcast_path;
    } cases[] = {
        {"Node1Call CZ0NOD\nNode2Call CZ0NO2\n", "C INFO CZ0NOD CZ0NO2"},
        {"Node1Call CZ0NOD\n", "C INFO CZ0NOD"},
        {"", "C INFO"},
        {"Node2Call CZ0NO2\n", "C INFO"}, // the second node alone is no path
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        station_test::write_ini(base + c.nodes);
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(init_commands(),
                  (std::vector<std::string>{"S0", "I CZ0MER", "Y 32", "O 7", "M N", c.broadcast_path,
                                            connect_text_command(), "V", "S9", "I CZ0SEC", "S10", "I CZ0SEC", "S0"}))
            << c.nodes;
        EXPECT_EQ(fake::tnc().my_call(0), "CZ0MER");
        EXPECT_EQ(fake::tnc().my_call(9), "CZ0SEC");
        EXPECT_EQ(fake::tnc().my_call(10), "CZ0SEC");
    }
}

TEST_F(StationTest, IdentifiesOnEveryChannelWithAStationAtStart) {
    auto& user = connect("CZ1XXX-3 via CZ1YYY");
    ASSERT_EQ(start(), 0);
    const std::string id = std::string("CZ0MER via CZ0NOD - ") + station_title + "\r";
    EXPECT_NE(user.take_output().find(id), std::string::npos);
    EXPECT_NE(fake::tnc().take_broadcasts().find(id), std::string::npos);
    const std::string screen = fake::console();
    EXPECT_NE(screen.find(std::string("\n") + station_title + "\n"), std::string::npos);
    EXPECT_NE(screen.find("\xdb\xdb Inicializace TNC\n"), std::string::npos);
    EXPECT_NE(screen.find("\xdb\xdb Hlavni program, konec Alt-X\n"), std::string::npos);
}

TEST_F(StationTest, MissingDriverEndsWith200WithoutTouchingTheTnc) {
    fake::set_driver_present(false);
    EXPECT_EQ(start(), 200);
    EXPECT_NE(fake::console().find("- ovladac TNC neni v pameti\n"), std::string::npos);
    EXPECT_TRUE(fake::tnc().commands().empty());
}

TEST_F(StationTest, BadConfigurationEndsWith120WithoutTouchingTheTnc) {
    station_test::write_ini("MyCall CZ0MER\n");
    EXPECT_EQ(start(), 120);
    EXPECT_TRUE(fake::tnc().commands().empty());
}

TEST_F(StationTest, AltXEndsAfterThePassWithoutWarningUsers) {
    auto& user = connect("CZ1XXX");
    ASSERT_EQ(start(), 0);
    user.take_output();
    fake::press_alt_x();
    passes(1);
    EXPECT_EQ(minutes_to_end, 0);
    EXPECT_NE(fake::console().find("\xdb\xdb Program bude ukoncen\n"), std::string::npos);
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(user.take_output(), "");
    EXPECT_FALSE(station_test::read_drive_file("FLEXNET/meridan.dat").empty());
}

TEST_F(StationTest, StopRequestEndsAsAltXDoes) {
    ASSERT_EQ(start(), 0);
    fake::request_stop();
    passes(1);
    EXPECT_EQ(minutes_to_end, 0);
    EXPECT_NE(fake::console().find("\xdb\xdb Program bude ukoncen\n"), std::string::npos);
    EXPECT_EQ(shutdown(), 0);
}

TEST_F(StationTest, OrdinaryKeyShowsTheStatusLine) {
    auto& user = connect("CZ1XXX-5 via CZ1YYY");
    ASSERT_EQ(start(), 0);
    fake::take_console();
    fake::press_key('s');
    passes(1);
    const std::string expected = "\xdb\xdb 10:00 \xdb " + std::to_string(user.channel()) + " CZ1XXX-5 CZ1YYY \xdb\n";
    EXPECT_NE(fake::take_console().find(expected), std::string::npos);
    fake::press_key(0);
    fake::press_key(59); // F1: ignored
    passes(1);
    EXPECT_EQ(fake::take_console().find("\xdb\xdb 10:00"), std::string::npos);
    EXPECT_EQ(minutes_to_end, 30000);
}

TEST_F(StationTest, EachPassIdlesOnce) {
    ASSERT_EQ(start(), 0);
    const unsigned long before = fake::idle_calls();
    passes(5);
    EXPECT_EQ(fake::idle_calls() - before, 5u);
}

} // namespace
