// The station logs in at the box on channel 10, and the sysop's "box"
// command shows and sets the box values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "core/clock_tick.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "platform/platform.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"
#include "tncemu/box.h"

namespace {

using namespace station_test;

using station_test::default_ini;

constexpr const char* box_password = "ABCDEFGHIJKLMNOP";

std::string box_ini(bool with_path) {
    return default_ini() + "BoxUserCall CZ0MER-2\nConn1Box CZ0BOX\n" + (with_path ? "Conn1Path CZ0NOD CZ0NUD\n" : "") +
           "Conn1Password " + box_password + "\nGate1 gate@example.org\n";
}

// The wait's serving step with a clock that moves one second a step, so that
// the waits' deadlines come.
void serve_with_time() {
    fake::advance_seconds(1);
    clock_tick();
}

class BoxConnect : public station_test::StationTest {
protected:
    // The box is made after the reset of the TNC, which forgets reachable
    // stations.
    void SetUp() override {
        StationTest::SetUp();
        box_ = std::make_unique<tncemu::Box>(fake::tnc(), "CZ0BOX", box_password);
        box_->set_challenge({3, 7, 1, 12, 5});
    }
    void TearDown() override {
        StationTest::TearDown();
        box_.reset();
    }
    void start_box_station(bool with_path = true) {
        station_test::write_ini(box_ini(with_path));
        ASSERT_EQ(start(), 0);
    }
    tncemu::Box& box() { return *box_; }

private:
    std::unique_ptr<tncemu::Box> box_;
};

TEST_F(BoxConnect, AnswersTheChallengeAndWaitsForThePrompt) {
    start_box_station();
    fake::tnc().clear_commands();
    EXPECT_EQ(box_connect(clock_tick), BoxLogin::logged_in);
    EXPECT_EQ(box().logins(), 1);
    EXPECT_EQ(box_state, BoxState::connecting);
    EXPECT_STREQ(box_prompt, "CZ0MER@CZ0BOX");
    EXPECT_EQ(fake::tnc().my_call(10), "CZ0MER-2");
    const auto sent = fake::tnc().commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "C CZ0BOX CZ0NOD CZ0NUD"), sent.end());

    // 79 characters: digits, the first not 0, and the 3rd, 7th, 1st, 12th and
    // 5th characters of the password at L+1 to L+5, L from 7 to 70.
    const std::string answer = login_answer;
    ASSERT_EQ(answer.size(), 79u);
    const size_t at = answer.find("CGALE");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(at, 7u);
    EXPECT_LE(at, 70u);
    EXPECT_NE(answer[0], '0');
    for (size_t i = 0; i < answer.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(answer[i])) != 0;
        EXPECT_EQ(digit, i < at || i >= at + 5) << i;
    }
}

TEST_F(BoxConnect, ADirectPathSendsTheBoxCallAlone) {
    start_box_station(false);
    fake::tnc().clear_commands();
    EXPECT_EQ(box_connect(clock_tick), BoxLogin::logged_in);
    const auto sent = fake::tnc().commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "C CZ0BOX"), sent.end());
}

TEST_F(BoxConnect, EachFailureHasItsResult) {
    struct Case {
        const char* what;
        void (*arrange)(tncemu::Box&);
        BoxLogin result;
    } cases[] = {
        {"the box is not reachable: LINK FAILURE", [](tncemu::Box&) { fake::tnc().remove_reachable("CZ0BOX"); },
         BoxLogin::link_report},
        {"no challenge within the seconds", [](tncemu::Box& b) { b.set_faults({.no_challenge = true}); },
         BoxLogin::no_challenge},
        {"a wrong answer: the box ends the link", [](tncemu::Box& b) { b.set_password("XBCDEFGHIJKLMNOP"); },
         BoxLogin::link_report},
        {"no prompt within five minutes", [](tncemu::Box& b) { b.set_faults({.no_prompt_after_login = true}); },
         BoxLogin::no_prompt},
    };
    start_box_station();
    for (const Case& c : cases) {
        fake::tnc().add_reachable("CZ0BOX", &box());
        box().set_faults({});
        box().set_password(box_password);
        box().set_challenge({3, 7, 1, 12, 5});
        c.arrange(box());
        EXPECT_EQ(box_connect(serve_with_time), c.result) << c.what;
        box_disconnect();
        EXPECT_FALSE(fake::tnc().connected(10)) << c.what;
        EXPECT_EQ(fake::tnc().my_call(10), "CZ0SEC") << c.what;
    }
}

TEST_F(BoxConnect, ChallengePositionsOutsideThePasswordGiveDigits) {
    start_box_station();
    box().set_challenge({0, 17, -1, 100, 1});
    box_connect(serve_with_time);
    const std::string answer = login_answer;
    ASSERT_EQ(answer.size(), 79u);
    EXPECT_EQ(answer.find_first_not_of("0123456789"), answer.find('A'));
    EXPECT_EQ(std::count(answer.begin(), answer.end(), 'A'), 1);
}

class BoxCommand : public station_test::StationTest {};

TEST_F(BoxCommand, ShowsAndSetsTheBoxValues) {
    struct Case {
        const char* what;
        bool sysop;
        const char* line;
        std::string answer;
    } cases[] = {
        {"an ordinary user", false, "box", "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r"},
        {"shown", true, "b",
         "Akt. box CZ0BOX pres CZ0NOD CZ0NUD, akt. brana GATE@EXAMPLE.ORG\r"
         "(box 0, brana 0)\r2 pokusu 54 sec, prip. odlozeni o 12 min\r"},
        {"one box of one: the others applied", true, "box 1 0 3 50 30",
         "Chybny box 1\rAkt. box CZ0BOX pres CZ0NOD CZ0NUD, akt. brana GATE@EXAMPLE.ORG\r"
         "(box 0, brana 0)\r3 pokusu 50 sec, prip. odlozeni o 30 min\r"},
        {"three out of range, in order", true, "box 0 0 0 55 120",
         "Chybny pocet pokusu o pripojeni 0\rChybna delka pokusu o pripojeni 55\r"
         "Chybna prodleva odlozeni pripojovani 120\r"
         "Akt. box CZ0BOX pres CZ0NOD CZ0NUD, akt. brana GATE@EXAMPLE.ORG\r"
         "(box 0, brana 0)\r3 pokusu 50 sec, prip. odlozeni o 30 min\r"},
        {"values not given stay", true, "box 0 0 7",
         "Akt. box CZ0BOX pres CZ0NOD CZ0NUD, akt. brana GATE@EXAMPLE.ORG\r"
         "(box 0, brana 0)\r7 pokusu 50 sec, prip. odlozeni o 30 min\r"},
    };
    station_test::write_ini(box_ini(true));
    tncemu::ScriptedStation& user = start_with_user("CZ1XXX");
    for (const Case& c : cases) {
        c.sysop ? grant_sysop(user) : revoke_sysop(user);
        EXPECT_EQ(command(user, c.line), c.answer + (c.sysop ? sysop_prompt : user_prompt)) << c.what;
    }
}

TEST_F(BoxCommand, WithoutAPathNothingCanBeChosen) {
    tncemu::ScriptedStation& user = start_with_user("CZ1XXX");
    grant_sysop(user);
    EXPECT_EQ(command(user, "box 0 0 2 54 12"),
              "Chybny box 0\rChybna brana 0\rAkt. box nelze nadefinovat, akt. brana nelze nadefinovat\r"
              "(box 0, brana 0)\r2 pokusu 54 sec, prip. odlozeni o 12 min\r" +
                  sysop_prompt);
}

} // namespace
