// The status page's documents and history from snapshots made by hand:
// escaping of the station's texts, the figures, the readings kept and the
// connects seen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/status/status_history.h"
#include "platform/status/status_render.h"
#include "platform/status/status_snapshot.h"
#include "tests/support/json_check.h"

namespace {

// Taking the array by reference lets N follow from the field, so the copy is bounded by the real
// size and a bare pointer doesn't compile.
template <size_t N>
void set(char (&to)[N], const char* text) {
    // strncpy fills the rest of the field with zeros, so no tail of an earlier text remains, but
    // it writes no terminator when the text is too long. The next line adds it, and a longer text
    // is cut without notice.
    std::strncpy(to, text, N - 1);
    to[N - 1] = '\0';
}

StatusSnapshot quiet_station() {
    // Everything not named below is value-initialised, so a test sets only the figures it is
    // about.
    StatusSnapshot s{};
    set(s.call, "CZ0MER");
    set(s.title, "Meridan");
    s.clock = {2026, 1, 5, 10, 0, 0};
    s.free_memory = 59000;
    // -1 means that no retry is being waited for; the JSON shows it as null.
    s.box_retry_wait = -1;
    return s;
}

// Only the three texts change and the privilege stays as it was. An empty call makes the channel
// free, which is how the history test disconnects a station.
void connect(StatusSnapshot* s, int ch, const char* call, const char* ssid, const char* path) {
    set(s->channels[ch].call, call);
    set(s->channels[ch].ssid, ssid);
    set(s->channels[ch].path, path);
}

// The reading is stamped with the snapshot's clock, so set the clock first. The value is in tenths
// of a degree: -4 is shown as -0.4. The second flag is the one that says whether the value is
// usable.
void reading(StatusSnapshot* s, int16_t tenths) {
    s->sensor = true;
    s->temperature = {true, true, s->clock.hour, s->clock.minute, tenths};
}

// Station texts that would break out of a JSON string or an HTML element.
StatusSnapshot hostile_station() {
    StatusSnapshot s = quiet_station();
    set(s.title, "T\"it\\le\r\n\x01\xdb");
    connect(&s, 1, "<b>X", "5", "</script><script>alert(1)</script>");
    // The two counts are separate: one is the length of the queue, the other how many entries of
    // mails are filled.
    s.mails_queued = s.mails_listed = 1;
    s.mails[0] = {7, "", ""};
    set(s.mails[0].recipient, "a&b@x");
    set(s.mails[0].command, "echo </SCRIPT><!-- \"x\" ]]> '");
    return s;
}

const StatusHostFigures no_reopens{0};

TEST(StatusPageRender, StationTextsAreEscapedInJson) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"CZ1XXX", "\"CZ1XXX\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\r\n\t\x01\x1f", "\"\\u000d\\u000a\\u0009\\u0001\\u001f\""},
        {"<a>&", "\"\\u003ca\\u003e\\u0026\""},
        {"\x7f\x80\xdb\xff", "\"\\u007f\\u0080\\u00db\\u00ff\""}, // bytes of the PC set, read as Latin-1
        {"/ '", "\"/ '\""},
    };
    for (const auto& c : cases) {
        std::string out;
        status_json_string(&out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
        EXPECT_EQ(station_test::json_error(out), "") << out;
    }
}

TEST(StatusPageRender, HostileTextsStayDataInTheJsonAndThePage) {
    const StatusSnapshot s = hostile_station();
    StatusHistory h;
    // What the history keeps is rendered too, so the same texts must also pass through it.
    h.record(s);
    const std::string json = status_json(s, h, no_reopens);
    EXPECT_EQ(station_test::json_error(json), "") << json;
    // Without a single '<' the document can hold neither an end tag nor a comment opening, so the
    // page can carry it as it is.
    EXPECT_EQ(json.find('<'), std::string::npos) << json;

    const std::string html = status_html(s, h, no_reopens);
    const std::string open = "<script id=\"status-data\" type=\"application/json\">";
    const size_t at = html.find(open);
    ASSERT_NE(at, std::string::npos);
    // The page carries the JSON document unchanged, and the only script
    // ends are the page's own two.
    EXPECT_EQ(html.compare(at + open.size(), json.size(), json), 0);
    // The 9 is the length of "</script>": the element must close right after the document's last
    // character.
    EXPECT_EQ(html.compare(at + open.size() + json.size(), 9, "</script>"), 0);
    size_t ends = 0;
    for (size_t p = html.find("</script>"); p != std::string::npos; p = html.find("</script>", p + 1)) ++ends;
    EXPECT_EQ(ends, 2u);
    for (const char* raw : {"<b>X", "alert(1)</script>", "</SCRIPT>", "<!--", "a&b"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    // Nothing is loaded from elsewhere: the one address is the SVG namespace's name.
    std::string page = html;
    // The name is removed together with its quotes, 28 characters in all, or the search for
    // "http:" below would find it.
    for (size_t p = page.find("\"http://www.w3.org/2000/svg\""); p != std::string::npos;
         p = page.find("\"http://www.w3.org/2000/svg\""))
        page.erase(p, 28);
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(StatusPageRender, JsonCarriesTheFiguresTheChannelsAndTheQueue) {
    StatusSnapshot s = quiet_station();
    // Channels 1 and 9 make the two connected users; the broadcast on channel 0 and the box on
    // channel 10 are not counted.
    connect(&s, 1, "CZ1XXX", "5", "CZ1NOD");
    connect(&s, 9, "CZ1SYS", "", "");
    s.channels[9].privilege = 2;
    s.channels[0].privilege = 2; // the broadcast channel holds the right from the start
    connect(&s, 10, "CZ0BOX", "", "CZ0NOD");
    // The queue is longer than the list: 150 mails wait but one is listed, and the JSON must give
    // both figures.
    s.mails_queued = 150;
    s.mails_listed = 1;
    s.mails[0] = {12, "CZ1AAA", "teplota"};
    s.box_attempts_left = 3;
    s.box_state = StatusBoxState::sending;
    s.mail_in_delivery = 12;
    s.events_scheduled = s.events_listed = 1;
    s.events[0] = {4, 7, 5, "@%0603123456", "svatek"};
    s.address_book_entries = 2;
    s.talk_messages_waiting = 3;
    s.alarms_set = 1;
    reading(&s, -4);
    s.temperature_max = {true, true, 9, 30, 21};
    // A lowest value that exists but isn't usable: its time is still printed, while -32000 must
    // come out as null and not as a temperature.
    s.temperature_min = {true, false, 0, 0, -32000};
    StatusHistory h;
    // "since" and "readings" come from the history, so it must see the snapshot before the JSON is
    // made.
    h.record(s);
    const std::string json = status_json(s, h, {5});
    ASSERT_EQ(station_test::json_error(json), "") << json;
    for (const char* part : {
             "\"call\":\"CZ0MER\"",
             "\"clock\":\"2026-01-05 10:00:00\"",
             "\"link_reopens\":5",
             "\"users_connected\":2",
             "{\"channel\":0,\"role\":\"broadcast\",\"call\":\"\",\"ssid\":\"\",\"path\":\"\",\"sysop\":false",
             "{\"channel\":1,\"role\":\"user\",\"call\":\"CZ1XXX\",\"ssid\":\"5\",\"path\":\"CZ1NOD\",\"sysop\":false,"
             "\"challenge\":false,\"since\":\"2026-01-05 10:00:00\"}",
             "{\"channel\":9,\"role\":\"service\",\"call\":\"CZ1SYS\",\"ssid\":\"\",\"path\":\"\",\"sysop\":true",
             "\"mail\":{\"queued\":150,\"listed\":[{\"id\":12,\"recipient\":\"CZ1AAA\",\"command\":\"teplota\"}],"
             "\"in_delivery\":12,\"box\":{\"state\":\"sending\",\"attempts_left\":3,\"retry_wait_minutes\":null}}",
             "\"events\":{\"scheduled\":1,\"listed\":[{\"id\":4,\"time\":\"07:05\",\"recipient\":\"@%0603123456\","
             "\"command\":\"svatek\"}]}",
             "\"address_book_entries\":2,\"talk_messages_waiting\":3,\"alarms_set\":1",
             "\"now\":{\"time\":\"10:00\",\"usable\":true,\"celsius\":-0.4}",
             "\"max\":{\"time\":\"09:30\",\"usable\":true,\"celsius\":2.1}",
             "\"min\":{\"time\":\"00:00\",\"usable\":false,\"celsius\":null}",
             "\"readings\":[{\"minutes_ago\":0,\"celsius\":-0.4}]",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

// The value of a metric's sample line, or "absent".
std::string metric(const std::string& text, const std::string& name) {
    // The line break before the name keeps the HELP and TYPE lines from matching, and the blank
    // after it keeps out longer names that begin the same. A sample on the very first line would
    // not be found.
    const size_t at = text.find("\n" + name + " ");
    if (at == std::string::npos) return "absent";
    // Skips the line break, the name and the blank, hence the 2.
    const size_t from = at + name.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

TEST(StatusPageRender, MetricsAreMeridanNamesWithHelpAndTypeAndAgreeWithTheSnapshot) {
    StatusSnapshot s = quiet_station();
    connect(&s, 2, "CZ1XXX", "", "");
    s.channels[2].privilege = 2;
    connect(&s, 10, "CZ0BOX", "", ""); // the box is no user
    s.mails_queued = 4;
    // Above 2147483647, so a figure passed through a signed 32-bit number would not come out as
    // 4000000000.
    s.commands_answered = 4000000000u;
    StatusHistory h;
    h.record(s);
    std::string m = status_metrics(s, h, {7});
    EXPECT_EQ(metric(m, "meridan_users_connected"), "1");
    EXPECT_EQ(metric(m, "meridan_sysop_logged_in"), "1");
    EXPECT_EQ(metric(m, "meridan_mails_queued"), "4");
    EXPECT_EQ(metric(m, "meridan_free_memory_bytes"), "59000");
    EXPECT_EQ(metric(m, "meridan_commands_answered_total"), "4000000000");
    EXPECT_EQ(metric(m, "meridan_link_reopens_total"), "7");
    // Connects are counted for the box too, so this is 2 while the users are 1.
    EXPECT_EQ(metric(m, "meridan_connects_total"), "2");
    EXPECT_EQ(metric(m, "meridan_temperature_celsius"), "absent"); // no sensor: no figure rather than a false one

    // The history doesn't see this reading; the temperature figures must come from the snapshot
    // itself.
    reading(&s, -352);
    s.temperature_max = {true, true, 9, 0, 12};
    s.temperature_min = {true, false, 0, 0, -32000}; // a broken count that day: no lowest figure
    m = status_metrics(s, h, {7});
    EXPECT_EQ(metric(m, "meridan_temperature_celsius"), "-35.2");
    EXPECT_EQ(metric(m, "meridan_temperature_max_celsius"), "1.2");
    EXPECT_EQ(metric(m, "meridan_temperature_min_celsius"), "absent");
    // The value is still -352, so the flag alone must make the figure disappear.
    s.temperature.usable = false;
    EXPECT_EQ(metric(status_metrics(s, h, {7}), "meridan_temperature_celsius"), "absent");

    // Every sample line follows its own HELP and TYPE lines.
    std::string last_help, last_type;
    size_t samples = 0;
    // A last line without a line break is handled as well: find() gives npos, substr() stops at
    // the end of the text, and the step then takes `at` past it.
    for (size_t at = 0; at < m.size();) {
        const std::string line = m.substr(at, m.find('\n', at) - at);
        at += line.size() + 1;
        // rfind() with position 0 matches only at the start of the line. The 7 is the length of "#
        // HELP " and equally of "# TYPE ".
        if (line.rfind("# HELP ", 0) == 0)
            last_help = line.substr(7, line.find(' ', 7) - 7);
        else if (line.rfind("# TYPE ", 0) == 0)
            last_type = line.substr(7, line.find(' ', 7) - 7);
        else {
            // The name runs to the first blank, so a sample with labels would not equal the name
            // in its HELP line.
            const std::string name = line.substr(0, line.find(' '));
            EXPECT_EQ(name.rfind("meridan_", 0), 0u) << line;
            EXPECT_EQ(name, last_help) << line;
            EXPECT_EQ(name, last_type) << line;
            ++samples;
        }
    }
    // Without a lower bound the loop would also pass on a text that has no samples.
    EXPECT_GE(samples, 12u);
}

TEST(StatusPageHistory, OneReadingAMinuteForTheLast24Hours) {
    StatusSnapshot s = quiet_station();
    StatusHistory h;
    // A day and an hour of readings, a minute apart, each seen twice.
    for (int i = 0; i < 25 * 60; ++i) {
        // The 1500 passes cross midnight: i = 1440 is 00:00 on the 6th, and the last, i = 1499, is
        // 00:59 that day.
        s.clock = {2026,
                   1,
                   static_cast<uint8_t>(5 + i / 1440),
                   static_cast<uint8_t>(i / 60 % 24),
                   static_cast<uint8_t>(i % 60),
                   0};
        reading(&s, static_cast<int16_t>(i % 500));
        h.record(s);
        s.clock.second = 30;
        h.record(s);
    }
    ASSERT_EQ(h.sample_count(), 1440);
    // 1440 readings a minute apart span 1439 minutes, so none is missing or doubled across
    // midnight.
    EXPECT_EQ(h.sample(1439).minute - h.sample(0).minute, 1439);
    // The newest is i = 1499, which gives 499; the oldest one left is i = 60.
    EXPECT_EQ(h.sample(1439).tenths, (25 * 60 - 1) % 500);
    EXPECT_EQ(h.sample(0).tenths, 60 % 500); // the first hour has gone

    // A second reading in the same minute replaces the first.
    reading(&s, 111);
    h.record(s);
    EXPECT_EQ(h.sample_count(), 1440);
    EXPECT_EQ(h.sample(1439).tenths, 111);

    // A reading taken before midnight, seen after it, is yesterday's.
    StatusHistory late;
    StatusSnapshot t = quiet_station();
    // The clock says 00:00:05 and the reading 23:59. Taken as today's it would lie almost a day
    // ahead; as yesterday's it is two minutes before the reading of 00:01.
    t.clock = {2026, 1, 6, 0, 0, 5};
    reading(&t, 7);
    t.temperature.hour = 23;
    t.temperature.minute = 59;
    late.record(t);
    t.clock.minute = 1;
    reading(&t, 8);
    late.record(t);
    ASSERT_EQ(late.sample_count(), 2);
    EXPECT_EQ(late.sample(1).minute - late.sample(0).minute, 2);

    // A clock set back drops the readings from the new time on.
    t.clock.minute = 0;
    // The reading is again for 23:59 of the day before. It takes the place of the 7 from that
    // minute, and the 8 from 00:01 now lies in the future and goes, leaving only the 9.
    reading(&t, 9);
    t.temperature.hour = 23;
    t.temperature.minute = 59;
    late.record(t);
    ASSERT_EQ(late.sample_count(), 1);
    EXPECT_EQ(late.sample(0).tenths, 9);

    // No sensor or an unusable count: nothing kept.
    StatusHistory none;
    StatusSnapshot u = quiet_station();
    none.record(u);
    // Here the sensor is present and only the usable flag is false, unlike the pass above, which
    // has no sensor at all.
    reading(&u, -32000);
    u.temperature.usable = false;
    none.record(u);
    EXPECT_EQ(none.sample_count(), 0);
}

TEST(StatusPageHistory, ConnectsAndDisconnectsNewestFirstTheLast100) {
    StatusSnapshot s = quiet_station();
    StatusHistory h;
    connect(&s, 0, "INFO", "", "CZ0NOD"); // the broadcast's destination, no connection
    connect(&s, 3, "CZ1OLD", "", "");     // there at start
    h.record(s);
    ASSERT_EQ(h.event_count(), 1);
    EXPECT_STREQ(h.event(0).call, "CZ1OLD");
    EXPECT_TRUE(h.event(0).connect);

    s.clock.second = 10;
    connect(&s, 3, "CZ1OLD", "2", "CZ1NOD"); // another SSID: another station
    h.record(s);
    // One pass gave two events, the old station's disconnect and then the new one's connect. Event
    // 0 is the newest, so the connect comes first.
    ASSERT_EQ(h.event_count(), 3);
    EXPECT_FALSE(h.event(1).connect);
    EXPECT_STREQ(h.event(1).ssid, "");
    EXPECT_TRUE(h.event(0).connect);
    EXPECT_STREQ(h.event(0).ssid, "2");
    EXPECT_STREQ(h.event(0).path, "CZ1NOD");
    EXPECT_EQ(h.connected_since(3).second, 10);

    s.clock.second = 20;
    set(s.channels[3].path, "CZ1NOD CZ2NOD"); // the same station: its path only is refreshed
    h.record(s);
    EXPECT_EQ(h.event_count(), 3);
    // A longer path must not restart the connection: the time stays at second 10 although the pass
    // was at 20.
    EXPECT_EQ(h.connected_since(3).second, 10);

    // Even passes connect channel 1 and odd ones free it, so each of the 60 adds one event to the
    // 3 before: 63, ending with the disconnect of minute 59.
    for (int i = 0; i < 60; ++i) {
        s.clock.minute = static_cast<uint8_t>(i);
        connect(&s, 1, i % 2 == 0 ? "CZ1XXX" : "", "", "");
        h.record(s);
    }
    ASSERT_EQ(h.event_count(), 63);
    EXPECT_FALSE(h.event(0).connect);
    EXPECT_EQ(h.event(0).when.minute, 59);
    EXPECT_EQ(h.event(0).channel, 1);
    // These 140 passes bring the total to 203 events, more than are kept. The last, i = 199, falls
    // at 13:19, and the 100th newest is i = 100, at 11:40.
    for (int i = 60; i < 200; ++i) {
        s.clock.minute = static_cast<uint8_t>(i % 60);
        s.clock.hour = static_cast<uint8_t>(10 + i / 60);
        connect(&s, 1, i % 2 == 0 ? "CZ1XXX" : "", "", "");
        h.record(s);
    }
    ASSERT_EQ(h.event_count(), StatusHistory::events_max);
    EXPECT_FALSE(h.event(0).connect);
    EXPECT_EQ(h.event(0).when.hour, 13);
    EXPECT_EQ(h.event(0).when.minute, 19);
    EXPECT_EQ(h.event(99).when.hour, 11); // the 100th newest came at the pass of 11:40
    EXPECT_EQ(h.event(99).when.minute, 40);
    // The count goes on when old events drop out of the list: two connects on channel 3 and one
    // for each even pass from 0 to 198.
    EXPECT_EQ(h.connects_seen(), 2u + 100u);
}

} // namespace
