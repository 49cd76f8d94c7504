// The help pages as a radio user and a sysop see them.
#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::StationTest;

// Lines as the station sends them: each one closed by CR.
std::string lines(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* t : texts) out += std::string(t) + "\r";
    return out;
}

size_t count_lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\r')); }

const std::string general_for_everyone = lines({
    "umi, kann, can:",
    "- jmeniny, Namenstage, name days - \"Help SVatek\"",
    "- kalendar, Kalender, year book - \"Help KALendar\"",
    "- kalkulator, Rechner, Calculator \"Help CALculator\"",
    "- hru logik, Logik-Spiel, Logic game - \"Help LOgik\"",
    "- hru trefa, Treffer-Spiel, Number game - \"Help TREfa\"",
    "- venkovni teplota, Aussentemperatur, outdoor temperature - \"Help TEPlota\"",
    "- upominat - \"Help BUDik\"",
    "- vzkazy, Nachrichte, messages - \"Help Talk\"",
    "- informace, Informationen, info - \"Help INFo\"",
    "",
    "- konec, Ende, end - \"Quit\"",
});
const std::string general_for_sysop = lines({"- sysop prikazy - \"Help SYSop\""});

const std::string calendar_for_everyone = lines({
    "hleda v kalendari, rechnet mit Kalender, calculate in calendar:",
    "- datum a cas, Datum und Zeit jetzt, date and time now -",
    "  \"KALendar\", \"KALendar CIsla\"",
    "- pocet dni od data k dnesku, Anzahl der Tage ab Datum bis heute, number of",
    "  days from date to today - napr., z.B., f.a. \"KALendar STari 5.3.1931\"",
    "- pocet dni mezi 2 daty, Anzahl der Tage zwischen 2 Daten, number of days",
    "  between 2 dates - napr., z.B., f.a. \"KALendar ROZdil 5.3.1931 1.12.2000\"",
    "- den v tydnu k datu (Po, Ut,... Ne), Tag in der Woche (Mo, Di, Mi,... So),",
    "  day of week (Mon, Tue,... Sun) - napr., z.B., f.a. \"KALendar Den 17.4.1998\"",
    "- cas behu programu, Programm-Laufzeit,",
    "  program worktime - \"KALendar CASOvani\"",
});
const std::string calendar_for_sysop =
    lines({"- nastaveni systemoveho casu - napr. \"KALendar NAStav 25.9.2000 12:35:50\""});

class HelpTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_EQ(start(), 0);
        user_ = &connect("CZ1XXX");
        passes(2); // the dispatcher records the station on its channel
        ASSERT_STREQ(channel_info[user_->channel()].call, "CZ1XXX");
    }

    void set_privilege(Privilege level) { tnc_set_privilege(static_cast<uint16_t>(user_->channel()), level); }

    std::string help(const std::string& line) { return command(*user_, line); }

    tncemu::ScriptedStation* user_ = nullptr;
};

TEST_F(HelpTest, GeneralPageWithoutOrWithUnknownTopic) {
    const std::string expected = "CZ0MER " + general_for_everyone + user_prompt;
    for (const char* line :
         {"help", "h", "HELP", "Help", "help ", "help xyz", "help sva", "help  sv", "help svatekx", "h info2"}) {
        EXPECT_EQ(help(line), expected) << line;
    }
}

TEST_F(HelpTest, SysopSeesTheGeneralPageWithItsExtraLine) {
    set_privilege(Privilege::sysop);
    EXPECT_EQ(help("help"), "CZ0MER " + general_for_everyone + general_for_sysop + sysop_prompt);
}

TEST_F(HelpTest, CalendarPageByteForByte) {
    const std::string user_page = "CZ0MER " + calendar_for_everyone;
    EXPECT_EQ(help("help kal"), user_page + user_prompt);
    // Only the first word of the argument names the topic.
    EXPECT_EQ(help("help kal xyz"), user_page + user_prompt);
    EXPECT_EQ(help("h KALENDAR"), user_page + user_prompt);
}

TEST_F(HelpTest, SysopContinuationNeedsFullPrivilege) {
    // Privilege 1 is a pending challenge: still an ordinary user.
    set_privilege(Privilege::challenged);
    EXPECT_EQ(help("help kalendar"), "CZ0MER " + calendar_for_everyone + challenge_prompt);
    set_privilege(Privilege::sysop);
    EXPECT_EQ(help("help kalendar"), "CZ0MER " + calendar_for_everyone + calendar_for_sysop + sysop_prompt);
}

TEST_F(HelpTest, OrdinaryUserAskingForSysopTopicGetsOneLine) {
    EXPECT_EQ(help("help sys"), std::string("CZ0MER sysop prikazy:\r") + user_prompt);
}

// Every topic in both forms and in mixed case: the page's first and last
// lines for everyone, its line counts, and the last line a sysop sees.
struct TopicCase {
    const char* short_word;
    const char* full_word;
    const char* first_line;
    const char* last_line;       // of the part for everyone
    size_t line_count;           // for everyone
    const char* last_sysop_line; // nullptr: no sysop part
    size_t sysop_line_count;
};

const TopicCase topic_cases[] = {
    {"sv", "svatek", "hleda jmeniny, sucht Namenstage, search name days:",
     "- dle jmena, nach Name, by name - napr., z.B., f.a. \"SVatek Ivo\"", 4, nullptr, 0},
    {"kal", "kalendar",
     "hleda v kalendari, rechnet mit Kalender, calculate in calendar:", "  program worktime - \"KALendar CASOvani\"",
     11, "- nastaveni systemoveho casu - napr. \"KALendar NAStav 25.9.2000 12:35:50\"", 1},
    {"lo", "logik", "hraje hru logik, spielt Logik-Spiel, plays Logic game:",
     "   '.'=nowhere, '?'=another column, '!'=yes, this column)", 11, "- prozrazeni vysledku - \"LOgik UKaz\"", 1},
    {"tre", "trefa", "hraje hru trefa, spielt Treffer-Spiel, plays number game:",
     "   '(moc) velke cislo'=(very) big, '(moc) male cislo'=(very) little)", 10,
     "- prozrazeni vysledku - \"TREfa UKaz\"", 1},
    {"bud", "budik", "upomina denne v dany cas:", "- zruseni - \"BUDik Zrus\"", 5,
     "- zruseni ciziho budiku - napr. \"BUDik Zrus CZ1XXX\"", 1},
    {"t", "talk", "predava vzkazy, ubermittelt Nachrichte, leaves messages:",
     "  repeat - napr., z.B., f.a. \"Echo //n Hello!\"", 14, nullptr, 0},
    {"inf", "info", "informuje o, informiert uber, notify about:", "  plan end of program - \"UKonceni\"", 6,
     "   30000 min = nekoncit, kod 200 = na konci i reset PC)", 3},
    {"tep", "teplota", "meri venkovni teplotu, misst Aussentemp., measure outdoor temperature:",
     "- simulace teploty pri zadani poctu cyklu cidla - napr. \"TEPlota ! 12630\"", 7,
     "- (max pocet cyklu, cas, min pocet cyklu, cas)", 2},
    {"sys", "sysop", "sysop prikazy:", "sysop prikazy:", 1,
     "  (Akt. box, akt. brana, pokusu, vterin 1 pokus, opakovat za minut)", 7},
    {"ud", "udalosti", "zpracuje naplanovane udalosti (posilani prikazu jako mailu):",
     "zpracuje naplanovane udalosti (posilani prikazu jako mailu):", 1,
     "- zruseni (nutno znat ID) - napr. \"UDalosti Zrus 432\"", 4},
    {"pos", "posli_mail", "odesle vysledek prikazu mailem:", "odesle vysledek prikazu mailem:", 1,
     "  (odloz. 30000 = nepripojovat) - napr. \"POSli_mail NAStav 0 14\"", 7},
    {"adr", "adresy", "uchovava adresy, svatky a narozeniny uzivatelu a posila gratulaci:",
     "uchovava adresy, svatky a narozeniny uzivatelu a posila gratulaci:", 1,
     "  (rozesle gratulace k svatkum a narozeninam, kdo ten den ma)", 7},
    {"dis", "disk", "diskove sluzby:", "diskove sluzby:", 1,
     "- kopie mezi disky - \"OKOPirovani_souboru C:\\pom.txt A:\\pom.txt\" (z do)", 3},
    {"cal", "calculator", " pocita:", "- vsechny funkce, alle Funktionen, all functions \"Help Fce\"", 7, nullptr, 0},
    {"f", "fce", " vsechny funkce, alle Funktionen, all functions:", "  \"CALculator pi=3.14159\" -> 2+pi=5.14159", 18,
     nullptr, 0},
};

std::string mixed_case(std::string word) {
    for (size_t i = 0; i < word.size(); i += 2) word[i] = static_cast<char>(std::toupper(word[i]));
    return word;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(HelpTest, EveryTopicInBothFormsAndAnyCase) {
    for (const TopicCase& c : topic_cases) {
        for (const std::string& word : {std::string(c.short_word), std::string(c.full_word), mixed_case(c.full_word)}) {
            SCOPED_TRACE(word);
            const std::string answer = help("help " + word);
            EXPECT_EQ(answer.rfind("CZ0MER " + std::string(c.first_line) + "\r", 0), 0u);
            EXPECT_TRUE(ends_with(answer, std::string(c.last_line) + "\r" + user_prompt)) << answer;
            // The lines of the page and the CR that opens the prompt.
            EXPECT_EQ(count_lines(answer), c.line_count + 2);
        }
    }
}

TEST_F(HelpTest, EveryTopicWithItsSysopPart) {
    set_privilege(Privilege::sysop);
    for (const TopicCase& c : topic_cases) {
        SCOPED_TRACE(c.full_word);
        const std::string answer = help(std::string("h ") + c.short_word);
        const char* last = c.last_sysop_line != nullptr ? c.last_sysop_line : c.last_line;
        EXPECT_TRUE(ends_with(answer, std::string(last) + "\r" + sysop_prompt)) << answer;
        EXPECT_EQ(count_lines(answer), c.line_count + c.sysop_line_count + 2);
    }
}

TEST_F(HelpTest, GatewayExampleLinesKeepTheirFixedWording) {
    set_privilege(Privilege::sysop);
    const std::regex example_line(
        R"(\r  \(pro internet "@" napr\. @[^ @]+@example\.org, pro mobil "@%" napr\. @%[0-9]+\)\r)");
    for (const char* topic : {"help pos", "help adr"}) {
        EXPECT_TRUE(std::regex_search(help(topic), example_line)) << topic;
    }
}

} // namespace
