// users, memory, ulozeni_dat and the sysop login as radio users see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using tncemu::ScriptedStation;

const std::string password = "ABCDEFGHIJKLMNOP"; // MyPwd of the test station
const std::string granted = "Rezim sysop povolen\r\rS->\r";
const std::string refused = "Rezim sysop zablokovan\r\r->\r";

// The 1-based positions of a challenge answer "CZ0MER p p p p p\r\r?->\r".
std::vector<int> positions_of(const std::string& challenge) {
    std::istringstream in(challenge);
    std::string call;
    in >> call;
    EXPECT_EQ(call, "CZ0MER") << challenge;
    std::vector<int> positions;
    int p;
    while (positions.size() < 5 && in >> p) positions.push_back(p);
    EXPECT_EQ(positions.size(), 5u) << challenge;
    return positions;
}

std::string answer_to(const std::string& challenge) {
    std::string answer;
    for (int p : positions_of(challenge)) {
        if (p >= 1 && p <= static_cast<int>(password.size())) answer += password[p - 1];
    }
    return answer;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class InfoSysop : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user = &start_with_user("CZ1XXX-5 via CZ1YYY");
    }
    // The challenge line and prompt; checks its form.
    std::string challenge(ScriptedStation& s) {
        const std::string out = command(s, "sys");
        EXPECT_EQ(out.substr(0, 7), "CZ0MER ") << out;
        EXPECT_EQ(out.substr(out.size() > 6 ? out.size() - 6 : 0), "\r\r?->\r") << out;
        return out;
    }
    void log_in(ScriptedStation& s) { ASSERT_EQ(command(s, "sys " + answer_to(challenge(s))), granted); }
    Privilege privilege(const ScriptedStation& s) const { return channel_info[s.channel()].privilege; }

    ScriptedStation* user = nullptr;
};

TEST_F(InfoSysop, ChallengeNamesFiveDistinctPositionsOfThePassword) {
    for (int round = 0; round < 30; ++round) {
        const std::vector<int> positions = positions_of(challenge(*user));
        EXPECT_EQ(std::set<int>(positions.begin(), positions.end()).size(), 5u);
        for (int p : positions) {
            EXPECT_GE(p, 1);
            EXPECT_LE(p, static_cast<int>(password.size()));
        }
        EXPECT_EQ(privilege(*user), Privilege::challenged);
        // The command alone withdraws the challenge.
        ASSERT_EQ(command(*user, "sysop"), refused);
        EXPECT_EQ(privilege(*user), Privilege::user);
    }
}

TEST_F(InfoSysop, ChallengeSavesTheDataFileAndNeverShowsThePassword) {
    log_in(*user);
    EXPECT_NE(station_test::read_drive_file("FLEXNET/meridan.dat"), "");
    EXPECT_EQ(fake::console().find(password), std::string::npos);
    EXPECT_EQ(station_test::read_drive_file("FLEXNET/meridan.dat").find(password), std::string::npos);
}

// The traffic echo shows a login's answer as stars, whatever surrounds it
// and in whichever case the word is typed; the station still reads it whole,
// and every other line is echoed as typed.
TEST_F(InfoSysop, NoAnswerCharacterReachesTheConsole) {
    for (const char* word : {"sys", "SYSOP", "Sys"}) {
        const std::string answer = "q" + lower(answer_to(challenge(*user))) + "AB";
        fake::take_console();
        EXPECT_EQ(command(*user, std::string(word) + " " + answer), granted) << word;
        const std::string console = fake::take_console();
        EXPECT_NE(console.find(std::string(word) + " " + std::string(answer.size(), '*')), std::string::npos)
            << console;
        // Behind the word: the stars and the line end, no character of the answer in either case.
        ASSERT_EQ(console.compare(0, std::strlen(word), word), 0) << console;
        EXPECT_EQ(console.find_first_of(answer + password + lower(password), std::strlen(word)), std::string::npos)
            << console;
        ASSERT_EQ(command(*user, "sys"), refused);
    }
    fake::take_console();
    command(*user, "echo sys ABCDE");
    EXPECT_NE(fake::take_console().find("echo sys ABCDE"), std::string::npos);
}

TEST_F(InfoSysop, AnswersToAChallenge) {
    struct Case {
        const char* what;
        std::string (*answer)(const std::string& right);
        std::string reply;
        Privilege level;
    } cases[] = {
        {"right", [](const std::string& r) { return " " + r; }, granted, Privilege::sysop},
        {"right in lower case", [](const std::string& r) { return " " + lower(r); }, granted, Privilege::sysop},
        {"right amid other text", [](const std::string& r) { return " xy" + lower(r) + "Z9 q"; }, granted,
         Privilege::sysop},
        {"right characters in another order",
         [](const std::string& r) { return " " + std::string(r.rbegin(), r.rend()); }, refused, Privilege::user},
        {"one character wrong", [](const std::string& r) { return " " + r.substr(0, 4) + "#"; }, refused,
         Privilege::user},
        {"four of five", [](const std::string& r) { return " " + r.substr(0, 4); }, refused, Privilege::user},
    };
    for (const Case& c : cases) {
        const std::string right = answer_to(challenge(*user));
        EXPECT_EQ(command(*user, "sys" + c.answer(right)), c.reply) << c.what << " to " << right;
        EXPECT_EQ(privilege(*user), c.level) << c.what;
        if (c.level == Privilege::sysop) {
            EXPECT_EQ(command(*user, "sys"), refused) << "log out after " << c.what;
        }
    }
}

TEST_F(InfoSysop, AnAnswerWithoutAChallengeIsRefused) {
    EXPECT_EQ(command(*user, "sys ABCDE"), refused);
    EXPECT_EQ(privilege(*user), Privilege::user);
    // Nor does the answer to a withdrawn challenge count.
    const std::string right = answer_to(challenge(*user));
    EXPECT_EQ(command(*user, "sys"), refused);
    EXPECT_EQ(command(*user, "sys " + right), refused);
    EXPECT_EQ(privilege(*user), Privilege::user);
}

TEST_F(InfoSysop, AChallengeBelongsToItsChannelAndIsSpentByItsAnswer) {
    ScriptedStation& listener = connect("CZ2BBB");
    passes(1);
    // The listener holds an older challenge when the sysop asks for one.
    challenge(listener);
    const std::string sysop_answer = "sys " + answer_to(challenge(*user));

    // Replayed before the sysop answers: refused, and the sysop's challenge stays good.
    EXPECT_EQ(command(listener, sysop_answer), refused);
    EXPECT_EQ(privilege(listener), Privilege::user);
    EXPECT_EQ(command(*user, sysop_answer), granted);

    // Replayed after the sysop's answer: refused on the listener's channel
    // although a challenge of its own is pending there.
    ASSERT_EQ(command(*user, "sys"), refused);
    challenge(listener);
    const std::string again = "sys " + answer_to(challenge(*user));
    EXPECT_EQ(command(*user, again), granted);
    EXPECT_EQ(privilege(listener), Privilege::challenged);
    EXPECT_EQ(command(listener, again), refused);
    EXPECT_EQ(privilege(listener), Privilege::user);
    EXPECT_EQ(privilege(*user), Privilege::sysop);
}

TEST_F(InfoSysop, ANewChallengeVoidsTheOlderOneOnAnotherChannel) {
    ScriptedStation& other = connect("CZ2BBB");
    passes(1);
    const std::string first = answer_to(challenge(*user));
    const std::string second = answer_to(challenge(other));
    EXPECT_EQ(privilege(*user), Privilege::challenged); // still pending in name, no longer answerable
    EXPECT_EQ(command(*user, "sys " + first), refused);
    EXPECT_EQ(privilege(*user), Privilege::user);
    EXPECT_EQ(command(other, "sys " + second), granted);

    // Nor does the voided channel get in with the newest challenge's answer.
    ASSERT_EQ(command(other, "sys"), refused);
    challenge(*user);
    const std::string newest = answer_to(challenge(other));
    EXPECT_EQ(command(*user, "sys " + newest), refused);
    EXPECT_EQ(privilege(*user), Privilege::user);
    EXPECT_EQ(command(other, "sys " + newest), granted);
}

TEST_F(InfoSysop, TheSysopLevelEndsWhenTheStationOnTheChannelChanges) {
    log_in(*user);
    const int channel = user->channel();
    user->disconnect();
    ScriptedStation& next = connect("CZ3CCC");
    ASSERT_EQ(next.channel(), channel);
    EXPECT_EQ(command(next, "echo x"), "x\r\r->\r");
    EXPECT_EQ(privilege(next), Privilege::user);
    EXPECT_EQ(command(next, "ul"), "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r\r->\r");
}

TEST_F(InfoSysop, UsersListsTheStationsOfTheUserChannels) {
    ScriptedStation& other = connect("CZ2BBB");
    passes(1);
    log_in(*user);
    const std::string header = "Uzivatele, Benutzer, users CZ0MER:\r";
    const std::string sysop_line = std::to_string(user->channel()) + ") CZ1XXX-5 via CZ1YYY sysop";
    const std::string other_line = std::to_string(other.channel()) + ") CZ2BBB";
    ASSERT_LT(user->channel(), other.channel());
    EXPECT_EQ(command(*user, "users"), header + sysop_line + " (ty, du, you)\r" + other_line + "\r\rS->\r");
    // A pending challenge shows no mark.
    challenge(other);
    EXPECT_EQ(command(other, "u"), header + sysop_line + "\r" + other_line + " (ty, du, you)\r\r?->\r");
}

TEST_F(InfoSysop, MemoryReportsTheFreeMemoryAboveTheReserve) {
    struct Case {
        uint32_t free;
        std::string answer;
    } cases[] = {
        {999, "Neni volna pamet, kein Freispeicher, memory full\r\r->\r"},
        {1000, "CZ0MER zbyva 0b rezervovane pameti\r\r->\r"},
        {1001, "CZ0MER zbyva 1b rezervovane pameti\r\r->\r"},
        {41234, "CZ0MER zbyva 40234b rezervovane pameti\r\r->\r"},
    };
    for (const Case& c : cases) {
        fake::set_free_memory(fake::held_memory() + c.free);
        ASSERT_EQ(pf_free_memory(), c.free);
        EXPECT_EQ(command(*user, "mem"), c.answer) << c.free;
    }
}

TEST_F(InfoSysop, SaveDataIsForTheSysop) {
    EXPECT_EQ(command(*user, "ulozeni_dat"),
              "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r\r->\r");
    log_in(*user);
    station_test::write_drive_file("FLEXNET/meridan.dat", "");
    EXPECT_EQ(command(*user, "ulozeni_dat"), "Ulozeni dat: 0\r\rS->\r");
    EXPECT_NE(station_test::read_drive_file("FLEXNET/meridan.dat"), "");
    ASSERT_TRUE(pf_set_attributes("\\FLEXNET\\meridan.dat", PF_ATTR_READONLY));
    EXPECT_EQ(command(*user, "ul"), "Ulozeni dat: 255\r\rS->\r");
}

} // namespace
