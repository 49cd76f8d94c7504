// What the station publishes for the sysop's status page while radio users
// come and go, mail is queued and the sensor is read.
#include <gtest/gtest.h>

#include <string>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "platform/status/status_history.h"
#include "platform/status/status_render.h"
#include "platform/status/status_snapshot.h"
#include "tests/support/json_check.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using station_test::default_ini;
using station_test::write_ini;

// Counts that read as 15.0 and 20.0 degrees.
constexpr uint16_t c15_0 = 12195, c20_0 = 12651;

// Added to default_ini() by the tests that queue mail; the password in it is one of the strings
// that must not turn up in the published documents.
const std::string box_ini = "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Password BOXPASSWORD12\n";

// The tests look at the same publication in two ways: shown() gives the snapshot's fields and
// json() the document rendered for the page. Neither changes until a pass publishes again, so a
// test calls settle() after its last action and before it looks.
class StatusPage : public station_test::StationTest {
protected:
    // The clock moves past the quarter second between publications, and a pass runs.
    void settle() {
        // The clock has to move before the pass: publishing happens inside a pass and is held back
        // while too little time has gone by since the last one.
        fake::advance_seconds(1);
        passes(1);
    }
    static const StatusSnapshot& shown() { return fake::status_snapshot(); }
    static std::string json() {
        std::string j = fake::status_json();
        // Checked here so that every test reading the document through json() also proves it well
        // formed.
        EXPECT_EQ(station_test::json_error(j), "") << j;
        return j;
    }
    // This is a plain substring search, so the expected part must have the same key order and
    // spacing as the document.
    static void expect_in_json(const std::string& part) {
        const std::string j = json();
        EXPECT_NE(j.find(part), std::string::npos) << part << "\nin " << j;
    }
};

TEST_F(StatusPage, AUserIsShownWithPathAndSinceAndItsLeavingIsLogged) {
    auto& user = start_with_user("CZ1XXX-5 via CZ1NOD");
    EXPECT_GE(fake::status_publications(), 1u); // at start-up
    expect_in_json(
        "{\"channel\":1,\"role\":\"user\",\"call\":\"CZ1XXX\",\"ssid\":\"5\",\"path\":\"CZ1NOD\","
        "\"sysop\":false,\"challenge\":false,\"since\":\"2026-01-05 10:00:00\"}");
    expect_in_json("\"users_connected\":1");

    // The clock still reads 10:00:00 here. The user is shown as on since 10:00:01, the time
    // settle() sets before its pass.
    auto& other = connect("CZ1AAA");
    settle();
    // The index is the channel number: the first user holds channel 1 and this one channel 2. An
    // empty call, as checked for channel 1 further down, marks a free channel.
    EXPECT_STREQ(shown().channels[2].call, "CZ1AAA");
    expect_in_json("\"since\":\"2026-01-05 10:00:01\"");

    user.disconnect();
    passes(1); // the station sees the channel free
    settle();
    EXPECT_STREQ(shown().channels[1].call, "");
    expect_in_json("\"users_connected\":1");
    // The newest event stands first. The disconnect is stamped 10:00:02 although the pass before
    // settle() ran at 10:00:01, because that pass came too soon after the last publication.
    expect_in_json(
        "\"connections\":[{\"time\":\"2026-01-05 10:00:02\",\"channel\":1,\"event\":\"disconnect\","
        "\"call\":\"CZ1XXX\",\"ssid\":\"5\",\"path\":\"CZ1NOD\"},"
        "{\"time\":\"2026-01-05 10:00:01\",\"channel\":2,\"event\":\"connect\",\"call\":\"CZ1AAA\"");
    // Counts connects and not present users, so the one who has left is still included.
    EXPECT_EQ(fake::status_history().connects_seen(), 2u);
    other.disconnect();
}

TEST_F(StatusPage, AQueuedMailAndTheSysopRightAreShown) {
    write_ini(default_ini() + box_ini);
    auto& sysop = start_with_user("CZ1SYS");
    station_test::grant_sysop(sysop);
    // The mail takes ID 1 and the event below ID 2: both kinds draw on one counter.
    command(sysop, "pos cz1aaa teplota");
    command(sysop, "udalosti 7 30 cz1bbb svatek");
    settle();
    EXPECT_EQ(shown().mails_queued, 1u);
    expect_in_json(
        "\"mail\":{\"queued\":1,\"listed\":[{\"id\":1,\"recipient\":\"CZ1AAA\",\"command\":\"teplota\"}],"
        "\"in_delivery\":null,\"box\":{\"state\":\"idle\",\"attempts_left\":2,");
    expect_in_json(
        "\"events\":{\"scheduled\":1,\"listed\":[{\"id\":2,\"time\":\"07:30\",\"recipient\":\"CZ1BBB\","
        "\"command\":\"svatek\"}]}");
    expect_in_json("\"address_book_entries\":2");
    expect_in_json("\"call\":\"CZ1SYS\",\"ssid\":\"\",\"path\":\"\",\"sysop\":true");
    const std::string metrics = status_metrics(shown(), fake::status_history(), {0});
    // The line break before the name ties the match to the start of a line, so the name inside a
    // descriptive line does not count.
    EXPECT_NE(metrics.find("\nmeridan_mails_queued 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nmeridan_sysop_logged_in 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nmeridan_commands_answered_total 2\n"), std::string::npos) << metrics;
}

TEST_F(StatusPage, ALongQueueIsCountedWholeAndListedToItsBound) {
    write_ini(default_ini() + box_ini);
    auto& sysop = start_with_user("CZ1SYS");
    station_test::grant_sysop(sysop);
    // Queues five more than the list holds. The number in each text makes it possible to tell
    // which mails were listed.
    for (int i = 0; i < status_listed_max + 5; ++i) command(sysop, "pos cz1aaa echo " + std::to_string(i));
    settle();
    EXPECT_EQ(shown().mails_queued, status_listed_max + 5u);
    // Stops the test here if the list is shorter, since the next check reads its last entry. That
    // entry is "echo 99", so the mails queued first are listed and the latest five are just
    // counted.
    ASSERT_EQ(shown().mails_listed, status_listed_max);
    EXPECT_STREQ(shown().mails[status_listed_max - 1].command,
                 ("echo " + std::to_string(status_listed_max - 1)).c_str());
    // The literal 105 also pins the bound: it is 100 + 5.
    expect_in_json("\"mail\":{\"queued\":105,");
}

TEST_F(StatusPage, EachMinutesReadingJoinsThePlotAndTheExtremes) {
    write_ini(default_ini() + "CidloCOM 3F8\n");
    fake::attach_sensor(0x3F8);
    // Set before the start, which takes the first reading at 10:00. The later ones come at 10:01
    // and 10:02. Each step stays below the 1000 counts above which the station rejects a reading:
    // 12195, 12651, then 12295, which reads as 16.1 and moves neither extreme.
    fake::set_sensor_count(c15_0);
    start_with_user("CZ1XXX");
    fake::set_sensor_count(c20_0);
    next_minute();
    fake::set_sensor_count(c15_0 + 100);
    next_minute();
    // Publishes the last reading. The clock goes on by a second only, so that reading is still 0
    // minutes old.
    settle();
    expect_in_json(
        "\"temperature\":{\"sensor\":true,\"now\":{\"time\":\"10:02\",\"usable\":true,\"celsius\":16.1},"
        "\"max\":{\"time\":\"10:01\",\"usable\":true,\"celsius\":20.0},"
        "\"min\":{\"time\":\"10:00\",\"usable\":true,\"celsius\":15.0},"
        "\"readings\":[{\"minutes_ago\":2,\"celsius\":15.0},{\"minutes_ago\":1,\"celsius\":20.0},"
        "{\"minutes_ago\":0,\"celsius\":16.1}]}");
    const std::string metrics = status_metrics(shown(), fake::status_history(), {0});
    EXPECT_NE(metrics.find("\nmeridan_temperature_celsius 16.1\n"), std::string::npos) << metrics;
}

TEST_F(StatusPage, NoPasswordNoTalkTextNoAlarmTextOnlyTheirCounts) {
    write_ini(default_ini() + box_ini);
    auto& user = start_with_user("CZ1XXX");
    command(user, "t cz1yyy Meet me at the old mill");
    command(user, "budik 19 30 Take the medicine");
    settle();
    EXPECT_EQ(shown().talk_messages_waiting, 1u);
    EXPECT_EQ(shown().alarms_set, 1u);
    // All three renderings are joined, so one search covers everything published.
    const std::string documents = json() + status_html(shown(), fake::status_history(), {0}) +
                                  status_metrics(shown(), fake::status_history(), {0});
    // Short pieces such as "Meet" and "Take the" are searched for too, so that a text cut off
    // after its first words would also be found.
    for (const char* secret : {"ABCDEFGHIJKLMNOP", "BOXPASSWORD12", "old mill", "medicine", "Meet", "Take the"})
        EXPECT_EQ(documents.find(secret), std::string::npos) << secret;
    // Shows that the message and the alarm did reach the documents as counts; without this the
    // searches above could pass on an empty page.
    EXPECT_NE(documents.find("\"talk_messages_waiting\":1,\"alarms_set\":1"), std::string::npos);
}

TEST_F(StatusPage, PublishedAfterAChangeAtMostEveryQuarterSecond) {
    auto& user = start_with_user("CZ1XXX");
    const unsigned long at_start = fake::status_publications();
    // Passes alone publish nothing, however many there are, as long as nothing differs.
    passes(20); // nothing changes, not even the clock
    EXPECT_EQ(fake::status_publications(), at_start);

    command(user, "echo hi"); // answered while the clock stands: too soon
    EXPECT_EQ(fake::status_publications(), at_start);
    fake::advance_seconds(1);
    // The answered command was held back, not lost: it appears once the clock has moved. Three
    // passes give one publication, because after the first of them nothing has changed again.
    passes(3);
    EXPECT_EQ(fake::status_publications(), at_start + 1);
    EXPECT_EQ(shown().commands_answered, 1u);
    EXPECT_EQ(shown().clock.second, 1);
}

} // namespace
