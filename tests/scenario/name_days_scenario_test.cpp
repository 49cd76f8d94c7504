// The "svatek" command as a radio user sees it: today, by date, by name.
#include <string>

#include "services/name_days.h"
#include "tests/support/station_fixture.h"

namespace {

using namespace station_test;

using station_test::StationTest;

class NameDayTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_EQ(start(), 0);
        user_ = &connect("CZ1XXX");
    }

    std::string ask(const std::string& line) { return command(*user_, line); }

    tncemu::ScriptedStation* user_ = nullptr;
};

struct Case {
    const char* argument; // the text behind "sv "
    const char* reply;
};

TEST_F(NameDayTest, ByDate) {
    const Case cases[] = {
        {"4.3.", "4.brezna ma svatek Stela\r"},
        {"4.3", "4.brezna ma svatek Stela\r"},
        {"1.1.", "1.ledna ma svatek Novy rok\r"},
        {"29.2.", "29.unora ma svatek Horymir\r"},
        {"30.2.", "Datum 30.2. neexistuje\r"},
        {"30.4.", "30.dubna ma svatek Blahoslav\r"},
        {"31.4.", "Datum 31.4. neexistuje\r"},
        {"31.5.", "31.kvetna ma svatek Kamila\r"},
        {"31.6.", "Datum 31.6. neexistuje\r"},
        {"5.7.", "5.cervence ma svatek Statni svatek\r"},
        {"31.8.", "31.srpna ma svatek Pavlina\r"},
        {"31.9.", "Datum 31.9. neexistuje\r"},
        {"28.9.", "28.zari ma svatek Vaclav\r"},
        {"31.10.", "31.rijna ma svatek Stepanka\r"},
        {"30.11.", "30.listopadu ma svatek Ondrej\r"},
        {"31.11.", "Datum 31.11. neexistuje\r"},
        {"31.12.", "31.prosince ma svatek Silvestr\r"},
        {"24.12.2000", "24.prosince ma svatek Adam a Eva\r"},
        {"0.5.", "Datum 0.5. neexistuje\r"},
        {"5.0.", "Datum 5.0. neexistuje\r"},
        {"5.13.", "Datum 5.13. neexistuje\r"},
        {"1.-1.", "Datum 1.-1. neexistuje\r"},
        {"32.1.", "Datum 32.1. neexistuje\r"},
        // Unread numbers stay 100; the numbers read as %i does.
        {"4", "Datum 4.100. neexistuje\r"},
        {"4,3.", "Datum 4.100. neexistuje\r"},
        {"08.3.", "Datum 0.100. neexistuje\r"},
        {"010.012.", "8.rijna ma svatek Vera\r"},
        {"0x3.0x4.?", "3.dubna ma svatek Richard\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(std::string("sv ") + c.argument), std::string(c.reply) + user_prompt) << c.argument;
    }
}

TEST_F(NameDayTest, ByName) {
    const Case cases[] = {
        {"ivo", "Ivo ma svatek 19.kvetna\r"},
        {"IVO", "Ivo ma svatek 19.kvetna\r"},
        {"Ivo", "Ivo ma svatek 19.kvetna\r"},
        // Whole names only, the first in calendar order.
        {"Petr", "Petr ma svatek 22.unora\r"},
        {"petr a pavel", "Petr a Pavel ma svatek 29.cervna\r"},
        {"statni svatek", "Statni svatek ma svatek 8.kvetna\r"},
        {"novy ROK", "Novy rok ma svatek 1.ledna\r"},
        {"horymir", "Horymir ma svatek 29.unora\r"},
        {"Silvestr", "Silvestr ma svatek 31.prosince\r"},
        {"Iv", "\"Iv\" neni v kalendari\r"},
        {"Ivo ", "\"Ivo \" neni v kalendari\r"},
        {"Petr a", "\"Petr a\" neni v kalendari\r"},
        {"-3.4.", "\"-3.4.\" neni v kalendari\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(std::string("sv ") + c.argument), std::string(c.reply) + user_prompt) << '"' << c.argument << '"';
    }
}

TEST_F(NameDayTest, CommandFormsChooseTheQuestion) {
    const std::string today = "Dnes (pondeli 5.ledna) ma svatek Dalimil,\rzitra Tri kralove, pozitri Vilma\r";
    for (const char* line : {"sv", "SV", "svatek", "sv ", "sv  Ivo", "sv  4.3."}) {
        EXPECT_EQ(ask(line), today + user_prompt) << '"' << line << '"';
    }
    EXPECT_EQ(ask("Svatek 19.5."), std::string("19.kvetna ma svatek Ivo\r") + user_prompt);
    EXPECT_EQ(ask("SVATEK ivo"), std::string("Ivo ma svatek 19.kvetna\r") + user_prompt);
}

struct TodayCase {
    int year, month, day;
    const char* reply;
};

// Each case also names another weekday, so the week's names are all shown.
TEST_F(NameDayTest, TodayAcrossMonthAndYearEnds) {
    const TodayCase cases[] = {
        {2024, 3, 4, "Dnes (pondeli 4.brezna) ma svatek Stela,\rzitra Kazimir, pozitri Miroslav\r"},
        {2025, 12, 30, "Dnes (utery 30.prosince) ma svatek David,\rzitra Silvestr, pozitri Novy rok\r"},
        {2025, 12, 31, "Dnes (streda 31.prosince) ma svatek Silvestr,\rzitra Novy rok, pozitri Karina\r"},
        {2024, 2, 29, "Dnes (ctvrtek 29.unora) ma svatek Horymir,\rzitra Bedrich, pozitri Anezka\r"},
        {2025, 2, 28, "Dnes (patek 28.unora) ma svatek Lumir,\rzitra Bedrich, pozitri Anezka\r"},
        {2025, 6, 28, "Dnes (sobota 28.cervna) ma svatek Lubomir,\rzitra Petr a Pavel, pozitri Sarka\r"},
        // Every year divisible by 4 has 29 February, 2100 included.
        {2100, 2, 28, "Dnes (nedele 28.unora) ma svatek Lumir,\rzitra Horymir, pozitri Bedrich\r"},
        {2024, 2, 28, "Dnes (streda 28.unora) ma svatek Lumir,\rzitra Horymir, pozitri Bedrich\r"},
        {2025, 4, 30, "Dnes (streda 30.dubna) ma svatek Blahoslav,\rzitra Svatek prace, pozitri Zikmund\r"},
    };
    for (const TodayCase& c : cases) {
        fake::set_clock(c.year, c.month, c.day, 10, 30, 0);
        EXPECT_EQ(ask("sv"), std::string(c.reply) + user_prompt) << c.day << "." << c.month << "." << c.year;
    }
}

// The today routine shortens February only for itself: the shared table
// still allows 29.2. after a common year's 28 February.
TEST_F(NameDayTest, CommonYearLeavesTheSharedFebruaryAlone) {
    fake::set_clock(2025, 2, 28, 10, 30, 0);
    EXPECT_EQ(ask("sv"),
              std::string("Dnes (patek 28.unora) ma svatek Lumir,\rzitra Bedrich, pozitri Anezka\r") + user_prompt);
    EXPECT_EQ(days_in_month[2], 29);
    EXPECT_EQ(ask("sv 29.2."), std::string("29.unora ma svatek Horymir\r") + user_prompt);
}

} // namespace
