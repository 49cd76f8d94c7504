// Talk messages as users leave them for each other: stored, listed,
// cancelled and delivered when the addressee is on.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "services/alarms.h"
#include "services/talk.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

const std::string bad_parameters = "Chybne parametry prikazu\r" + user_prompt;

class Talk : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        user = &start_with_user("CZ1XXX");
    }
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(Talk, StoresListsAndRefusesAsTyped) {
    const Exchange exchanges[] = {
        {"talk", "Vzkazy:\r" + user_prompt},
        {"t ", "Vzkazy:\r" + user_prompt},
        {"t cz1yyy", bad_parameters},
        {"t cz1yyy   ", bad_parameters},
        {"t   ", bad_parameters},
        {"T cz1yyy Vecer tu nejsem", "Vzkaz CZ1YYY, ID=1\r" + user_prompt},
        {"t  CZ1zzz   Two  Spaces! ", "Vzkaz CZ1ZZZ, ID=2\r" + user_prompt},
        {"t zr 17", "Vzkaz ZR, ID=3\r" + user_prompt},
        {"talk",
         "Vzkazy:\r"
         "CZ1XXX->CZ1YYY, ID=1, 5.1. 10:00:00 \"Vecer tu nejsem\"\r"
         "CZ1XXX->CZ1ZZZ, ID=2, 5.1. 10:00:00 \"Two  Spaces! \"\r"
         "CZ1XXX->ZR, ID=3, 5.1. 10:00:00 \"17\"\r" +
             user_prompt},
    };
    for (const Exchange& e : exchanges) EXPECT_EQ(command(*user, e.line), e.reply) << e.line;
}

TEST_F(Talk, CancelRightsOfSenderAddresseeAndSysop) {
    auto& other = connect("CZ1YYY");
    auto& third = connect("CZ1ZZZ");
    EXPECT_EQ(command(*user, "t cz1qqq one"), "Vzkaz CZ1QQQ, ID=1\r" + user_prompt);
    EXPECT_EQ(command(*user, "t cz1qqq two"), "Vzkaz CZ1QQQ, ID=2\r" + user_prompt);
    EXPECT_EQ(command(*user, "t cz1qqq three"), "Vzkaz CZ1QQQ, ID=3\r" + user_prompt);
    EXPECT_EQ(command(other, "t cz1qqq four"), "Vzkaz CZ1QQQ, ID=4\r" + user_prompt);

    struct Case {
        tncemu::ScriptedStation* who;
        bool sysop;
        const char* line;
        std::string answer;
    } cases[] = {
        {&third, false, "t z 1", "ID=1 nenalezeno\r" + user_prompt},
        {&other, false, "t zrus 1", "ID=1 nenalezeno\r" + user_prompt},
        {&user[0], false, "t Zrus 1", "ID=1 zruseno, CZ1XXX->CZ1QQQ \"one\"\r" + user_prompt},
        {&user[0], false, "t z 1", "ID=1 nenalezeno\r" + user_prompt},
        {&third, true, "t ZRUS   2", "ID=2 zruseno, CZ1XXX->CZ1QQQ \"two\"\r\rS->\r"},
        {&user[0], false, "t z 4", "ID=4 nenalezeno\r" + user_prompt},
        {&user[0], false, "t z", "ID=0 nenalezeno\r" + user_prompt},
        {&user[0], false, "t zrus x", "ID=0 nenalezeno\r" + user_prompt},
    };
    for (const Case& c : cases) {
        c.sysop ? grant_sysop(*c.who) : revoke_sysop(*c.who);
        EXPECT_EQ(command(*c.who, c.line), c.answer) << c.line;
    }
    // The sysop sees every message, the sender only its own.
    grant_sysop(third);
    EXPECT_EQ(command(third, "t"),
              "Vzkazy:\r"
              "CZ1XXX->CZ1QQQ, ID=3, 5.1. 10:00:00 \"three\"\r"
              "CZ1YYY->CZ1QQQ, ID=4, 5.1. 10:00:00 \"four\"\r\rS->\r");
    EXPECT_EQ(command(other, "t"), "Vzkazy:\rCZ1YYY->CZ1QQQ, ID=4, 5.1. 10:00:00 \"four\"\r" + user_prompt);

    // The addressee may cancel a message before it is delivered; the rest arrives.
    auto& addressee = connect("CZ1QQQ-3");
    addressee.take_output();
    addressee.send_line("t z 3");
    passes(1);
    EXPECT_EQ(addressee.take_output(), "ID=3 zruseno, CZ1XXX->CZ1QQQ \"three\"\r" + user_prompt + "CZ1YYY: four\r\r");
}

TEST_F(Talk, AMessageToOneselfArrivesAtTheEndOfTheSamePass) {
    EXPECT_EQ(command(*user, "t cz1xxx Note to self"),
              "Vzkaz CZ1XXX, ID=1\r" + user_prompt + "CZ1XXX: Note to self\r\r");
    EXPECT_EQ(talk_messages, nullptr);
}

TEST_F(Talk, WaitingMessagesArriveInOrderWhenTheAddresseeConnects) {
    command(*user, "t cz1yyy first");
    command(*user, "t cz1yyy second");
    command(*user, "t cz1yyy-5 never");
    auto& addressee = connect("CZ1YYY-5 via CZ1NOD");
    addressee.take_output(); // the connect text
    passes(1);
    EXPECT_EQ(addressee.take_output(), "CZ1XXX: first\r\rCZ1XXX: second\r\r");
    passes(2);
    EXPECT_EQ(addressee.take_output(), "");
    // The channel's call carries no SSID: the third one waits.
    EXPECT_EQ(command(*user, "t"), "Vzkazy:\rCZ1XXX->CZ1YYY-5, ID=3, 5.1. 10:00:00 \"never\"\r" + user_prompt);
}

TEST_F(Talk, TheStampShowsWhatDiffersFromNow) {
    struct Case {
        const char* what;
        int day, hour, minute, second;
        std::string stamp;
    } cases[] = {
        {"within the minute", 5, 10, 0, 59, ""},
        {"later that day", 5, 18, 5, 9, " (10:00:07)"},
        {"another day, same clock minute", 6, 10, 0, 30, " (5.1. 10:00:07)"},
        {"another day", 24, 18, 5, 9, " (5.1. 10:00:07)"},
    };
    for (const Case& c : cases) {
        fake::set_clock(2026, 1, 5, 10, 0, 7);
        passes(1);
        command(*user, "t cz1yyy Vecer tu nejsem");
        fake::set_clock(2026, 1, c.day, c.hour, c.minute, c.second);
        passes(1); // the minute pass
        auto& addressee = connect("CZ1YYY");
        addressee.take_output();
        passes(1);
        EXPECT_EQ(addressee.take_output(), "CZ1XXX" + c.stamp + ": Vecer tu nejsem\r\r") << c.what;
        addressee.disconnect();
        passes(1);
    }
}

TEST_F(Talk, DeliveryRemovesTheDeliveredMessageWhenIdsRepeat) {
    auto& other = connect("CZ1YYY");
    // After the counter wrapped, CZ1YYY's old message and a new one for it share ID 5.
    next_free_id = 4;
    EXPECT_EQ(command(other, "t cz1zzz old one"), "Vzkaz CZ1ZZZ, ID=5\r" + user_prompt);
    next_free_id = 4;
    other.take_output();
    user->send_line("t cz1yyy new one");
    passes(1);
    EXPECT_EQ(user->take_output(), "Vzkaz CZ1YYY, ID=5\r" + user_prompt);
    EXPECT_EQ(other.take_output(), "CZ1XXX: new one\r\r");
    EXPECT_EQ(command(other, "t"), "Vzkazy:\rCZ1YYY->CZ1ZZZ, ID=5, 5.1. 10:00:00 \"old one\"\r" + user_prompt);
}

TEST_F(Talk, RefusedWhenMemoryIsShort) {
    fake::set_free_memory(fake::held_memory() + 999);
    EXPECT_EQ(command(*user, "t cz1yyy hello"), "Neni volna pamet, kein Freispeicher, memory full\r" + user_prompt);
    EXPECT_EQ(talk_messages, nullptr);
    EXPECT_EQ(next_free_id, 0);
    fake::set_free_memory(fake::held_memory() + 1000);
    EXPECT_EQ(command(*user, "t cz1yyy hello"), "Vzkaz CZ1YYY, ID=1\r" + user_prompt);
}

} // namespace

// A line the user leaves unfinished is completed by the TNC's report of the
// link's end, and runs on a channel where nobody is connected any more: it
// must not store a message or an alarm without a call, which the data file
// could not hold.
TEST_F(Talk, ALineLeftUnfinishedByALinkThatEndsStoresNothing) {
    auto& other = connect("CZ1YYY");
    user->send("t ");
    other.send("budik 10 30 ");
    user->disconnect();
    other.disconnect();
    passes(3);
    EXPECT_EQ(talk_messages, nullptr);
    EXPECT_EQ(alarms, nullptr);
}
