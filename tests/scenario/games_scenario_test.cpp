// logik and trefa as radio users play them, one game of each per channel,
// and the sysop's list of the secrets.
#include <cstdio>
#include <string>

#include "services/games.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::StationTest;

const std::string sysop_only = "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r";

class GamesTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user_ = &start_with_user("CZ1XXX");
        ch_ = user_->channel();
    }

    std::string ask(const std::string& line) { return command(*user_, line); }
    std::string ask_sysop(const std::string& line) {
        grant_sysop(*user_);
        std::string answer = ask(line);
        revoke_sysop(*user_);
        return answer;
    }
    void set_logik(const uint8_t (&digits)[5]) {
        logik_games[ch_] = {{digits[0], digits[1], digits[2], digits[3], digits[4]}, 0, 1};
    }
    void set_trefa(int16_t number) { trefa_games[ch_] = {number, 0, 1}; }

    tncemu::ScriptedStation* user_ = nullptr;
    int ch_ = 0;
};

TEST_F(GamesTest, LogikMarksExactDigitsFirstThenEachSecretDigitOnce) {
    const struct {
        uint8_t secret[5];
        const char* line;
        const char* reply;
    } cases[] = {
        {{1, 7, 2, 3, 5}, "lo 4 7 7 3 1", "   . ! . ! ?  (1.tah 48%)\r"},
        {{1, 1, 2, 2, 3}, "lo 1 2 1 1 1", "   ! ? ? . .  (1.tah 36%)\r"},
        {{5, 5, 5, 5, 5}, "lo 5 0 0 0 0", "   ! . . . .  (1.tah 20%)\r"},
        {{0, 0, 1, 1, 2}, "lo 1 1 0 0 0", "   ? ? ? ? .  (1.tah 32%)\r"},
        {{1, 2, 3, 4, 5}, "LO 5 4 3 2 1", "   ? ? ! ? ?  (1.tah 52%)\r"},
        {{1, 2, 3, 4, 5}, "lo 6 7 8 9 0", "   . . . . .  (1.tah 0%)\r"},
        // The blanks before the marks follow the command word as typed.
        {{1, 2, 3, 4, 5}, "logik 1 2 3 4 6", "      ! ! ! ! .  (1.tah 80%)\r"},
        {{1, 2, 3, 4, 5}, "Logik 1 2 3 4 5", "      ! ! ! ! !  (1.tah 100% - bravo!)\r"},
        {{1, 7, 2, 3, 5}, "lo 0x1 07 2 3 5", "   ! ! ! ! !  (1.tah 100% - bravo!)\r"},
        {{1, 2, 3, 4, 5}, "lo  1 2 3 4 5 6", "   ! ! ! ! !  (1.tah 100% - bravo!)\r"},
    };
    for (const auto& c : cases) {
        set_logik(c.secret);
        EXPECT_EQ(ask(c.line), std::string(c.reply) + user_prompt) << c.line;
    }
}

TEST_F(GamesTest, LogikRefusesADigitOutOfRangeOrMissing) {
    set_logik({1, 2, 3, 4, 5});
    const struct {
        const char* line;
        int position;
    } cases[] = {
        {"lo 12", 1}, {"lo 1 2 3", 4},     {"lo 1 2 10 4 5", 3}, {"lo 1 2 3 4 -1", 5},
        {"lo x", 1},  {"lo 1,2,3,4,5", 2}, {"lo ukazat", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.line), "Chybne zadani " + std::to_string(c.position) + ".cislice\r" + user_prompt) << c.line;
    }
    // Nothing was counted: the next valid guess is the first move.
    EXPECT_EQ(ask("lo 1 2 3 4 0"), std::string("   ! ! ! ! .  (1.tah 80%)\r") + user_prompt);
    EXPECT_EQ(logik_games[ch_].running, 1);
}

TEST_F(GamesTest, TrefaAnswersAroundTheDistanceOf100) {
    set_trefa(500);
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"tre 601", "Moc velke cislo  (1.tah)\r"},
        {"tre 600", "Velke cislo  (2.tah)\r"},
        {"tre 1000", "Chybne zadani\r"},
        {"tre -1", "Chybne zadani\r"},
        {"tre x", "Chybne zadani\r"},
        {"tre 399", "Moc male cislo  (3.tah)\r"},
        {"trefa 400", "Male cislo  (4.tah)\r"},
        {"tre 0x1f4", "Spravne cislo  (5.tah - trefa!)\r"},
        {"tre 500", "Nova hra nespustena\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.line), std::string(c.reply) + user_prompt) << c.line;

    set_trefa(999);
    EXPECT_EQ(ask("tre 899"), std::string("Male cislo  (1.tah)\r") + user_prompt);
    EXPECT_EQ(ask("tre 999"), std::string("Spravne cislo  (2.tah - trefa!)\r") + user_prompt);
    set_trefa(0);
    trefa_games[ch_].moves = 255; // moves wrap
    EXPECT_EQ(ask("tre 101"), std::string("Moc velke cislo  (0.tah)\r") + user_prompt);
    EXPECT_EQ(ask("tre 0"), std::string("Spravne cislo  (1.tah - trefa!)\r") + user_prompt);
}

// The count of valid guesses is 8 bits: the 256th guess is move 0.
TEST_F(GamesTest, LogikMovesWrapFrom255To0) {
    set_logik({1, 2, 3, 4, 5});
    for (int move = 1; move <= 255; ++move) {
        ASSERT_EQ(ask("lo 6 7 8 9 0"), "   . . . . .  (" + std::to_string(move) + ".tah 0%)\r" + user_prompt);
        ASSERT_EQ(ask("lo 1 2 x"), std::string("Chybne zadani 3.cislice\r") + user_prompt) << "not counted";
    }
    EXPECT_EQ(ask("lo 6 7 8 9 0"), std::string("   . . . . .  (0.tah 0%)\r") + user_prompt);
    EXPECT_NE(ask_sysop("lo uk").find(std::to_string(ch_) + ") 1 2 3 4 5 (0 tahu) nedohrano\r"), std::string::npos);
    EXPECT_EQ(ask("lo 1 2 3 4 5"), std::string("   ! ! ! ! !  (1.tah 100% - bravo!)\r") + user_prompt);
}

// The secret read from the sysop's list, the game played to its end, and a
// new game after it.
TEST_F(GamesTest, LogikPlayedToTheEndWithTheSecretFromTheList) {
    EXPECT_EQ(ask("lo 1 2 3 4 5"), std::string("Nova hra nespustena\r") + user_prompt);
    EXPECT_EQ(ask("lo"), std::string("Zvoleno pet novych cislic 0 az 9\r") + user_prompt);

    const std::string list = ask_sysop("lo uk");
    const std::string own = std::to_string(ch_) + ") ";
    const size_t at = list.find(own);
    ASSERT_NE(at, std::string::npos) << list;
    int d[5];
    int moves = -1;
    ASSERT_EQ(std::sscanf(list.c_str() + at + own.size(), "%d %d %d %d %d (%d tahu) nedohrano\r", &d[0], &d[1], &d[2],
                          &d[3], &d[4], &moves),
              6)
        << list;
    EXPECT_EQ(moves, 0);
    std::string secret;
    for (int digit : d) secret += " " + std::to_string(digit);

    // Restarting shows the old secret.
    EXPECT_EQ(ask("lo"), "Minuly vysledek" + secret + "\rZvoleno pet novych cislic 0 az 9\r" + user_prompt);
    const std::string list2 = ask_sysop("logik UKAZ");
    ASSERT_EQ(std::sscanf(list2.c_str() + list2.find(own) + own.size(), "%d %d %d %d %d", &d[0], &d[1], &d[2], &d[3],
                          &d[4]),
              5);
    secret.clear();
    for (int digit : d) secret += " " + std::to_string(digit);

    EXPECT_EQ(ask("lo" + secret), std::string("   ! ! ! ! !  (1.tah 100% - bravo!)\r") + user_prompt);
    EXPECT_EQ(ask("lo" + secret), std::string("Nova hra nespustena\r") + user_prompt);
    EXPECT_NE(ask_sysop("lo uk").find(own + secret.substr(1) + " (1 tahu)\r"), std::string::npos);
    // A solved game discloses nothing at the next start.
    EXPECT_EQ(ask("lo"), std::string("Zvoleno pet novych cislic 0 az 9\r") + user_prompt);
}

TEST_F(GamesTest, TrefaPlayedToTheEndWithTheSecretFromTheList) {
    EXPECT_EQ(ask("tre"), std::string("Zvoleno nove cislo 0 az 999\r") + user_prompt);
    const std::string own = std::to_string(ch_) + ") ";
    std::string list = ask_sysop("tre uk");
    int number = -1;
    ASSERT_EQ(std::sscanf(list.c_str() + list.find(own) + own.size(), "%d (0 tahu) nedohrano\r", &number), 1) << list;
    EXPECT_EQ(ask("tre"),
              "Minuly vysledek " + std::to_string(number) + "\rZvoleno nove cislo 0 az 999\r" + user_prompt);
    list = ask_sysop("tre uk");
    ASSERT_EQ(std::sscanf(list.c_str() + list.find(own) + own.size(), "%d", &number), 1);
    EXPECT_EQ(ask("tre " + std::to_string(number)), std::string("Spravne cislo  (1.tah - trefa!)\r") + user_prompt);
    EXPECT_EQ(ask("tre"), std::string("Zvoleno nove cislo 0 az 999\r") + user_prompt);
}

TEST_F(GamesTest, SysopListsEveryUserChannel) {
    ASSERT_NE(ch_, 3);
    set_logik({1, 7, 2, 3, 5});
    logik_games[ch_].moves = 3;
    logik_games[3] = {{9, 9, 0, 0, 1}, 12, 0};
    trefa_games[ch_] = {500, 2, 1};
    std::string logik_list, trefa_list;
    for (int ch = first_user_channel; ch <= last_user_channel; ++ch) {
        const std::string n = std::to_string(ch) + ") ";
        logik_list += ch == ch_ ? n + "1 7 2 3 5 (3 tahu) nedohrano\r"
                      : ch == 3 ? n + "9 9 0 0 1 (12 tahu)\r"
                                : n + "0 0 0 0 0 (0 tahu)\r";
        trefa_list += ch == ch_ ? n + "500 (2 tahu) nedohrano\r" : n + "0 (0 tahu)\r";
    }
    EXPECT_EQ(ask_sysop("lo uk"), logik_list + sysop_prompt);
    EXPECT_EQ(ask_sysop("tre ukaz"), trefa_list + sysop_prompt);
    for (const char* line : {"lo uk", "lo UKAZ", "logik Uk", "tre uk", "trefa UKAZ", "tre Uk 5"}) {
        EXPECT_EQ(ask(line), sysop_only + user_prompt) << line;
    }
}

// A game belongs to its channel: another channel has its own, and whoever
// comes to the channel next plays on.
TEST_F(GamesTest, GamesBelongToTheChannel) {
    tncemu::ScriptedStation& other = connect("CZ2YYY");
    passes(2);
    other.take_output();
    ASSERT_NE(other.channel(), ch_);

    set_trefa(500);
    EXPECT_EQ(command(other, "tre 500"), std::string("Nova hra nespustena\r") + user_prompt);
    EXPECT_EQ(command(other, "lo"), std::string("Zvoleno pet novych cislic 0 az 9\r") + user_prompt);
    EXPECT_EQ(ask("lo 1 2 3 4 5"), std::string("Nova hra nespustena\r") + user_prompt);
    EXPECT_EQ(ask("tre 700"), std::string("Moc velke cislo  (1.tah)\r") + user_prompt);

    user_->disconnect();
    passes(2);
    tncemu::ScriptedStation& next = connect("CZ3ZZZ");
    passes(2);
    next.take_output();
    ASSERT_EQ(next.channel(), ch_);
    EXPECT_EQ(command(next, "tre 500"), std::string("Spravne cislo  (2.tah - trefa!)\r") + user_prompt);
}

} // namespace
