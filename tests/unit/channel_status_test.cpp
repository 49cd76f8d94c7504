// The channel record as parsed from the TNC's status line.
#include <gtest/gtest.h>

#include <string>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

class ChannelStatus : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        station_reset();
    }
};

TEST_F(ChannelStatus, ParsesTheForms) {
    struct Case {
        std::string line, call, ssid, path;
    } cases[] = {
        {"* CHANNEL NOT CONNECTED *", "", "", ""},
        {"* CZ1XXX *", "CZ1XXX", "", ""},
        {"* CZ1XXX", "CZ1XXX", "", ""},
        {"* CZ1XXX-2 *", "CZ1XXX", "2", ""},
        {"* CZ1XXX-15   via   CZ1YYY CZ1ZZZ *", "CZ1XXX", "15", "CZ1YYY CZ1ZZZ"},
        {"* CZ1XXX via CZ1YYY *", "CZ1XXX", "", "CZ1YYY"},
        {"* CZ1XXX via a", "CZ1XXX", "", ""}, // rest shorter than three: no path
        // Oversize fields are cut to what the record holds.
        {"* ABCDEFGHIJKLMN-12345 via " + std::string(120, 'N') + " *", "ABCDEFGHI", "123", std::string(79, 'N')},
        {"* \xc1\xc2 *", "", "", "\xc1\xc2"}, // no call: the rest is the path
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        channel_parse_status(3, c.line.c_str());
        EXPECT_EQ(channel_info[3].call, c.call) << c.line;
        EXPECT_EQ(channel_info[3].ssid, c.ssid) << c.line;
        EXPECT_EQ(channel_info[3].path, c.path) << c.line;
    }
}

TEST_F(ChannelStatus, PrivilegeBelongsToTheConnection) {
    channel_parse_status(2, "* CZ1XXX-1 *");
    channel_info[2].privilege = Privilege::sysop;
    channel_parse_status(2, "* CZ1XXX-1 via CZ1NOD *"); // same station, new path
    EXPECT_EQ(channel_info[2].privilege, Privilege::sysop);
    channel_parse_status(2, "* CZ1XXX-2 *"); // another SSID is another station
    EXPECT_EQ(channel_info[2].privilege, Privilege::user);
    channel_info[2].privilege = Privilege::sysop;
    channel_parse_status(2, "* CHANNEL NOT CONNECTED *");
    EXPECT_EQ(channel_info[2].privilege, Privilege::user);
}

TEST_F(ChannelStatus, SelectionSendsTheNumberAndRefreshesTheRecord) {
    ASSERT_EQ(tnc_check_driver(), 0);
    tncemu::ScriptedStation user(fake::tnc(), "CZ1XXX-5 via CZ1YYY");
    ASSERT_TRUE(user.connect());
    fake::tnc().clear_commands();
    tnc_select_channel(10);
    tnc_select_channel(3);
    tnc_select_channel(user.channel());
    EXPECT_EQ(fake::tnc().commands(), (std::vector<std::string>{"S10", "S3", "S" + std::to_string(user.channel())}));
    EXPECT_STREQ(channel_info[user.channel()].call, "CZ1XXX");
    EXPECT_STREQ(channel_info[user.channel()].ssid, "5");
    EXPECT_STREQ(channel_info[user.channel()].path, "CZ1YYY");

    const uint16_t before = current_channel;
    tnc_select_channel(11);
    EXPECT_EQ(current_channel, before);
    EXPECT_EQ(fake::tnc().commands().size(), 3u);
}

TEST_F(ChannelStatus, DisconnectedStationLeavesAnotherWithoutPrivilege) {
    ASSERT_EQ(tnc_check_driver(), 0);
    tncemu::ScriptedStation sysop(fake::tnc(), "CZ1XXX");
    ASSERT_TRUE(sysop.connect());
    const int ch = sysop.channel();
    tnc_select_channel(ch);
    tnc_drain(); // the link report
    channel_info[ch].privilege = Privilege::sysop;
    tnc_select_channel(0); // the reports below wait in the channel's store
    sysop.disconnect();
    tncemu::ScriptedStation other(fake::tnc(), "CZ1YYY");
    ASSERT_TRUE(other.connect());
    ASSERT_EQ(other.channel(), ch);
    tnc_select_channel(ch);
    EXPECT_STREQ(channel_info[ch].call, "CZ1YYY");
    EXPECT_EQ(channel_info[ch].privilege, Privilege::user);
}

} // namespace
