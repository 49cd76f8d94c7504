// The "kalendar" command as a radio user and the sysop see it. The fake
// clock stands at Monday 5 January 2026, 10:00:00.
#include <span>
#include <string>

#include "base/clock.h"
#include "platform/platform.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::StationTest;

const std::string today_in_words = "Dnes je pondeli 5.ledna 2026, cas 10:00:00\r";

struct Case {
    const char* line;
    const char* reply; // before the prompt
};

class CalendarTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user_ = &start_with_user("CZ1XXX");
    }

    std::string ask(const std::string& line) { return command(*user_, line); }
    void make_sysop() { grant_sysop(*user_); }
    void expect_replies(std::span<const Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(ask(c.line), std::string(c.reply) + user_prompt) << '"' << c.line << '"';
    }

    tncemu::ScriptedStation* user_ = nullptr;
};

TEST_F(CalendarTest, SubCommandWordsAndShortForms) {
    const std::string numbers = "$01$ 5.1.2026 10:00:00\r";
    for (const char* line :
         {"kal", "KALENDAR", "kal ", "kal xyz", "kal de", "kal rozd", "kal nastavit", "kal  d 1.1.2000"}) {
        EXPECT_EQ(ask(line), today_in_words + user_prompt) << '"' << line << '"';
    }
    for (const char* line : {"kal ci", "kalendar cisla", "kal CI", "Kal Cisla 1.2.3"}) {
        EXPECT_EQ(ask(line), numbers + user_prompt) << '"' << line << '"';
    }
    for (const char* line : {"kal d 17.4.1998", "kal den 17.4.1998", "kal DEN  17.4.1998"}) {
        EXPECT_EQ(ask(line), std::string("17.dubna 1998 je patek\r") + user_prompt) << '"' << line << '"';
    }
    const std::string difference = "1.prosince 2000 - 5.brezna 1931 = 25474 dni\r";
    for (const char* line : {"kal roz 5.3.1931 1.12.2000", "kal rozdil 1.12.2000 5.3.1931"}) {
        EXPECT_EQ(ask(line), difference + user_prompt) << '"' << line << '"';
    }
    for (const char* line : {"kal st 1.1.2000", "kal stari 1.1.2000"}) {
        EXPECT_EQ(ask(line), std::string("Od 1.ledna 2000 uplynulo 9501 dni\r") + user_prompt) << '"' << line << '"';
    }
    minutes_since_start = 1234;
    next_free_id = 56;
    for (const char* line : {"kal caso", "kal casovani"}) {
        EXPECT_EQ(ask(line), std::string("Program bezi 1234 minut, nasledujici volne ID je 56\r") + user_prompt);
    }
}

// Weekdays follow the station's rule where it departs from the civil
// calendar too (1900 and 1200 are leap years here).
TEST_F(CalendarTest, WeekdayWithClampedDates) {
    const Case cases[] = {
        {"kal d 1.1.1200", "1.ledna 1200 je nedele\r"},
        {"kal d 28.2.1900", "28.unora 1900 je utery\r"},
        {"kal d 1.3.1900", "1.brezna 1900 je ctvrtek\r"},
        {"kal d 1.1.2000", "1.ledna 2000 je sobota\r"},
        {"kal d 31.2.2000", "31.unora 2000 je ctvrtek\r"},
        {"kal d 31.12.2400", "31.prosince 2400 je streda\r"},
        {"kal d 0x1f.012.2000", "31.rijna 2000 je utery\r"},
        {"kal d 1.1.1000", "Prilis male datum\r1.ledna 1200 je nedele\r"},
        {"kal d 1.1.2401", "Prilis velke datum\r1.ledna 2400 je utery\r"},
        {"kal d 1.1.32767", "Prilis velke datum\r1.ledna 2400 je utery\r"},
        {"kal d 32.13.2000", "Chybne datum\r31.prosince 2000 je nedele\r"},
        {"kal d 0.0.2000", "Chybne datum\r1.ledna 2000 je sobota\r"},
        {"kal d 1.-5.2000", "Chybne datum\r1.ledna 2000 je sobota\r"},
        // A bad month after a bad year: only the last report is sent.
        {"kal d 1.13.1000", "Chybne datum\r1.prosince 1200 je sobota\r"},
        // Fields the text leaves out are 0.
        {"kal d 5.3", "Prilis male datum\r5.brezna 1200 je pondeli\r"},
        {"kal d", "Chybne datum\r1.ledna 1200 je nedele\r"},
    };
    expect_replies(cases);
}

TEST_F(CalendarTest, DifferencesNameTheLaterDateFirst) {
    const Case cases[] = {
        {"kal roz 28.2.2001 1.3.2001", "1.brezna 2001 - 28.unora 2001 = 1 dni\r"},
        {"kal roz 28.2.2000 1.3.2000", "1.brezna 2000 - 28.unora 2000 = 2 dni\r"},
        {"kal roz 28.2.1900 1.3.1900", "1.brezna 1900 - 28.unora 1900 = 2 dni\r"},
        {"kal roz 1.1.2000 1.1.2000", "1.ledna 2000 - 1.ledna 2000 = 0 dni\r"},
        // 31 February counts as 2 March: the dates go by their day numbers.
        {"kal roz 31.2.2000 1.3.2000", "31.unora 2000 - 1.brezna 2000 = 1 dni\r"},
        {"kal roz 1.3.2000 31.2.2000", "31.unora 2000 - 1.brezna 2000 = 1 dni\r"},
        {"kal roz 1.1.1000 1.1.3000",
         "Prilis male datum\rPrilis velke datum\r1.ledna 2400 - 1.ledna 1200 = 438300 dni\r"},
        {"kal roz 1.1.2000", "Chybne datum\r1.ledna 2000 - 1.ledna 1200 = 292200 dni\r"},
        {"kal st 5.1.2026", "Od 5.ledna 2026 uplynulo 0 dni\r"},
        // A date after today is exchanged with today.
        {"kal st 1.1.2030", "Od 5.ledna 2026 uplynulo 1457 dni\r"},
        {"kal st 1.1.1000", "Prilis male datum\rOd 1.ledna 1200 uplynulo 301701 dni\r"},
    };
    expect_replies(cases);
}

TEST_F(CalendarTest, SysopSetsTheStationClock) {
    make_sysop();
    const Case cases[] = {
        {"kal nas 17.4.1998 9:05:00", "Dnes je patek 17.dubna 1998, cas 9:05:00\r"},
        {"kal nastav 1.1.2000 0:00:00", "Dnes je sobota 1.ledna 2000, cas 0:00:00\r"},
        // What the text leaves out keeps the clock's value.
        {"kal nas 7.3", "Dnes je sobota 7.brezna 2026, cas 10:00:00\r"},
        {"kal nas 7.3.2026 8", "Dnes je sobota 7.brezna 2026, cas 8:00:00\r"},
        // A refused part leaves that part of the clock as it was.
        {"kal nas 30.2.2000 11:22:33", "Dnes je pondeli 5.ledna 2026, cas 11:22:33\r"},
        {"kal nas 1.1.2100 9:00:00", "Dnes je pondeli 5.ledna 2026, cas 9:00:00\r"},
        {"kal nas 1.1.1979", "Dnes je pondeli 5.ledna 2026, cas 10:00:00\r"},
        {"kal nas 0.13.2000", "Dnes je pondeli 5.ledna 2026, cas 10:00:00\r"},
        {"kal nas", "Dnes je pondeli 5.ledna 2026, cas 10:00:00\r"},
    };
    for (const Case& c : cases) {
        fake::set_clock(2026, 1, 5, 10, 0, 0);
        EXPECT_EQ(ask(c.line), std::string("Umele nastaveno\r") + c.reply + sysop_prompt) << c.line;
    }
    // The clock stays set and runs on from there.
    fake::set_clock(2026, 1, 5, 10, 0, 0);
    ask("kal nas 17.4.1998 9:05:00");
    fake::advance_seconds(30);
    EXPECT_EQ(ask("kal ci"), std::string("$01$ 17.4.1998 9:05:30\r") + sysop_prompt);
}

TEST_F(CalendarTest, UserCannotSetTheClock) {
    for (const char* line : {"kal nas 17.4.1998 9:05:00", "kal NASTAV 1.1.2000"}) {
        EXPECT_EQ(ask(line),
                  std::string("Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r") + user_prompt);
    }
    EXPECT_EQ(ask("kal"), today_in_words + user_prompt);
}

} // namespace
