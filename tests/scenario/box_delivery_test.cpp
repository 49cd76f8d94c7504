// Queued mails delivered through the emulated box: send lines, bodies,
// footers, failures, the waits' bounds and the main loop's attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/data_file.h"
#include "commands/planned_end.h"
#include "core/clock_tick.h"
#include "core/station.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "mail/mail_queue.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"
#include "tncemu/box.h"

namespace {

using namespace station_test;

constexpr const char* box_password = "ABCDEFGHIJKLMNOP";

std::string box_ini(bool gateway, bool second_path = false) {
    std::string ini = station_test::default_ini() +
                      "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Path CZ0NOD\nConn1Password " + box_password + "\n";
    if (second_path) ini += "Conn2Box CZ0BBB\nConn2Password QRSTUVWXYZABCDEF\n";
    if (gateway) ini += "Gate1 gate@example.org\n";
    return ini;
}

void serve_with_time() {
    fake::advance_seconds(1);
    clock_tick();
}

long seconds_now() {
    PfTime t;
    pf_get_time(&t);
    return t.hour * 3600L + t.minute * 60L + t.second;
}

class BoxDelivery : public station_test::StationTest {
protected:
    // The box is made after the reset of the TNC, which forgets reachable
    // stations.
    void SetUp() override {
        StationTest::SetUp();
        box_ = std::make_unique<tncemu::Box>(fake::tnc(), "CZ0BOX", box_password);
    }
    void TearDown() override {
        StationTest::TearDown();
        box_.reset();
    }
    // A fresh station, TNC and box for the next case of a table.
    void renew() {
        stations_.clear();
        box_.reset();
        station_reset();
        fake::reset();
        box_ = std::make_unique<tncemu::Box>(fake::tnc(), "CZ0BOX", box_password);
    }
    void start_station(bool gateway = true, bool second_path = false) {
        station_test::write_ini(box_ini(gateway, second_path));
        ASSERT_EQ(start(), 0);
    }
    // A sysop on the first user channel, its start-up output taken.
    tncemu::ScriptedStation& start_with_sysop(bool second_path = false) {
        tncemu::ScriptedStation& user = connect("CZ1XXX");
        start_station(true, second_path);
        user.take_output();
        grant_sysop(user);
        return user;
    }
    // Queued as posli_mail queues it, without its confirmation.
    void queue(std::string recipient, const char* command) {
        run_with_output_muted([&] { mail_add(recipient.data(), command); });
    }
    size_t queued() const {
        size_t n = 0;
        for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next) ++n;
        return n;
    }
    std::vector<std::string> send_lines() const {
        std::vector<std::string> lines;
        for (const tncemu::Box::Mail& m : box().mails()) lines.push_back(m.send_line);
        return lines;
    }
    std::string footer(int id) const {
        PfDate d;
        PfTime t;
        pf_get_date(&d);
        pf_get_time(&t);
        char text[80];
        std::snprintf(text, sizeof text, "<CZ0BOX #%d %d.%d. %d:%02d:%02d (c)QV>\r", id, d.day, d.month, t.hour,
                      t.minute, t.second);
        return text;
    }
    // The main loop minute by minute: each connect command sent, as the
    // minute of the hour and the command ("17 C CZ0BOX CZ0NOD").
    std::vector<std::string> connects_over(int minutes) {
        std::vector<std::string> connects;
        for (int i = 0; i < minutes; ++i) {
            fake::tnc().clear_commands();
            next_minute();
            PfTime t;
            pf_get_time(&t);
            for (const std::string& c : fake::tnc().commands())
                if (c.rfind("C ", 0) == 0) connects.push_back(std::to_string(t.minute) + " " + c);
        }
        return connects;
    }
    tncemu::Box& box() { return *box_; }
    const tncemu::Box& box() const { return *box_; }

private:
    std::unique_ptr<tncemu::Box> box_;
};

TEST_F(BoxDelivery, EachMailHasItsSendLineAndBody) {
    struct Case {
        const char* what;
        bool gateway;
        const char* recipient;
        const char* command;
        std::string send_line, body;
    } cases[] = {
        {"a greeting", true, "cz1xxx", "Echo K Tvemu svatku preji vsechno nejlepsi, hodne zdravi a stesti",
         "s CZ1XXX ECHO CZ0MER", "K Tvemu svatku preji vsechno nejlepsi, hodne zdravi a stesti\r"},
        {"no command: the text itself", true, "CZ1XXX", "Ahoj Petre", "s CZ1XXX AHOJ CZ0MER", "ahoj Petre\r"},
        {"a sysop command is refused", true, "CZ1XXX", "adresy", "s CZ1XXX ADRESY CZ0MER",
         "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r"},
        {"a command no mail may run", true, "CZ1XXX", "quit", "s CZ1XXX QUIT CZ0MER", "quit\r"},
        {"internet through the gateway", true, "@Petr@Example.org", "e hi", "s GATE@EXAMPLE.ORG E CZ0MER",
         "smtp: petr@example.org\rhi\r"},
        {"internet without a gateway", false, "@petr@example.org", "e hi", "s @petr@example.org E CZ0MER",
         "smtp: petr@example.org\rhi\r"},
        {"a mobile number", true, "@%0603123456", "e hi", "s GATE@EXAMPLE.ORG E CZ0MER",
         "smtp: +420603123456@sms.operator-p.example\rhi\r"},
        {"a command word starting with a space", true, "CZ1XXX", " e hi", "s CZ1XXX  CZ0MER", " e hi\r"},
    };
    for (const Case& c : cases) {
        station_reset();
        fake::tnc().add_reachable("CZ0BOX", &box());
        start_station(c.gateway);
        queue(c.recipient, c.command);
        const uint16_t id = mail_queue->id;
        ASSERT_EQ(box_connect(clock_tick), BoxLogin::logged_in) << c.what;
        const size_t before = box().mails().size();
        EXPECT_TRUE(mail_deliver_all(clock_tick)) << c.what;
        EXPECT_EQ(mail_queue, nullptr) << c.what;
        ASSERT_EQ(box().mails().size(), before + 1) << c.what;
        EXPECT_EQ(box().mails().back().send_line, c.send_line) << c.what;
        EXPECT_EQ(box().mails().back().body, c.body + footer(id)) << c.what;
        box_disconnect();
    }
}

TEST_F(BoxDelivery, TheFooterCarriesIdDateAndTime) {
    start_station();
    fake::set_clock(2026, 11, 4, 9, 5, 7);
    queue("CZ1XXX", "e hi");
    mail_queue->id = 12;
    // The time as read when the box asked for the text.
    ASSERT_EQ(box_connect(clock_tick), BoxLogin::logged_in);
    EXPECT_TRUE(mail_deliver_all(clock_tick));
    ASSERT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().mails()[0].body, "hi\r<CZ0BOX #12 4.11. 9:05:07 (c)QV>\r");
}

// A sysop who chooses the other path while a mail goes out changes the next
// attempt, not the login or the footer of this one.
TEST_F(BoxDelivery, TheFooterNamesTheBoxOfTheConnectionInUse) {
    tncemu::ScriptedStation& user = start_with_sysop(true);
    queue("CZ1YYY", "e hi");
    const uint16_t id = mail_queue->id;
    user.send_line("box 1"); // read in the wait for the challenge
    box_attempt(clock_tick);
    EXPECT_NE(user.take_output().find("(box 1, brana 0)"), std::string::npos);
    EXPECT_EQ(box().logins(), 1);
    ASSERT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().mails()[0].body, "hi\r" + footer(id));
    EXPECT_EQ(box_path_index, 1);
}

// The main loop's attempt with a mail that fails: those before it leave the
// queue, it and those behind it stay, no logout, the link is cut.
TEST_F(BoxDelivery, AFailedMailStaysQueuedWithThoseBehindIt) {
    struct Case {
        const char* what;
        tncemu::Box::Faults faults;
        size_t taken; // mails the box stored
    } cases[] = {
        {"the box shows its prompt", {.refuse_mail = 2}, 1},
        {"the link is lost", {.drop_link_at_mail = 2}, 1},
        {"no prompt after the text", {.no_prompt_after_mail = 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        start_station();
        box().set_faults(c.faults);
        for (const char* text : {"e one", "e two", "e three"}) queue("CZ1XXX", text);
        box_attempt(serve_with_time);
        EXPECT_EQ(box().logins(), 1);
        EXPECT_EQ(box().mails().size(), c.taken);
        EXPECT_EQ(box().logouts(), 0);
        ASSERT_EQ(queued(), 2u);
        EXPECT_STREQ(mail_queue->command, "e two");
        EXPECT_STREQ(mail_queue->next->command, "e three");
        EXPECT_FALSE(fake::tnc().connected(10));
        EXPECT_EQ(fake::tnc().my_call(10), "CZ0SEC");
        EXPECT_EQ(box_state, BoxState::idle);
        EXPECT_EQ(box_attempts_left, 1); // of one path's two
        EXPECT_EQ(box_retry_wait, 30000);
    }
}

// A delivered queue ends with the logout, sent before the link is cut.
TEST_F(BoxDelivery, AttemptsOfTheMainLoop) {
    start_station(true, true);
    queue("CZ1XXX", "e hi");
    EXPECT_EQ(box_attempts_left, 4); // two paths, two tries each
    next_minute();
    EXPECT_EQ(mail_queue, nullptr);
    EXPECT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().logouts(), 1);
    EXPECT_EQ(box_attempts_left, 0);
    EXPECT_EQ(box_state, BoxState::idle);
    EXPECT_EQ(fake::tnc().my_call(10), "CZ0SEC");
    EXPECT_FALSE(fake::tnc().connected(10));
}

// The minutes in which the main loop connects to a box that never answers:
// one attempt a minute, alternating the paths, and a new series 13 minutes
// after the last failed one; what the sysop sets, and a planned end that is
// a minute or less away, change that.
TEST_F(BoxDelivery, AttemptMinutesOfTheMainLoop) {
    const std::string p1 = " C CZ0BOX CZ0NOD", p2 = " C CZ0BBB";
    struct Case {
        const char* what;
        const char* line; // the sysop's, after the mail was queued at 10:00
        int minutes;
        std::vector<std::string> connects;
    } cases[] = {
        {"four tries, a retry delay of 12",
         "",
         35,
         {"1" + p1, "2" + p2, "3" + p1, "4" + p2, "17" + p1, "18" + p2, "19" + p1, "20" + p2, "33" + p1, "34" + p2,
          "35" + p1}},
        {"no attempts, no countdown: nothing more", "pos nas 0 30000", 35, {}},
        {"no attempts, a new series in 2 minutes",
         "pos nas 0 2",
         35,
         {"3" + p1, "4" + p2, "5" + p1, "6" + p2, "19" + p1, "20" + p2, "21" + p1, "22" + p2, "35" + p1}},
        // The first attempt ends the countdown: no early series.
        {"three attempts and a countdown of 2",
         "pos nas 3 2",
         35,
         {"1" + p1, "2" + p2, "3" + p1, "16" + p2, "17" + p1, "18" + p2, "19" + p1, "32" + p2, "33" + p1, "34" + p2,
          "35" + p1}},
        {"the end 3 minutes away", "uk 3", 3, {"1" + p1}},
        {"the end 2 minutes away", "uk 2", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        tncemu::ScriptedStation& user = start_with_sysop(true);
        fake::tnc().remove_reachable("CZ0BOX");
        queue("CZ1YYY", "e hi");
        if (*c.line != '\0') command(user, c.line);
        EXPECT_EQ(connects_over(c.minutes), c.connects);
        EXPECT_EQ(queued(), 1u);
    }
}

// "posli_mail" during the attempt shows the dialogue's state: sending (2)
// while the mail goes out, logging out (3) while the box, which ignores the
// logout, is waited for up to five minutes.
TEST_F(BoxDelivery, PosliMailShowsTheStateOfTheDialogue) {
    tncemu::ScriptedStation& user = start_with_sysop();
    static tncemu::ScriptedStation* sysop;
    static BoxState seen;
    sysop = &user;
    seen = BoxState::idle;
    box().set_faults({.ignore_logout = true});
    queue("CZ1YYY", "e hi");
    box_attempt([] {
        if (box_state != seen) {
            seen = box_state;
            if (seen >= BoxState::sending) sysop->send_line("pos");
        }
        serve_with_time();
    });
    EXPECT_EQ(user.take_output(),
              "Zarazeno:\rID=1, CZ1YYY \"e hi\"\rPripojeni:\rstav 2, ted 1 pokusu, odklad nenaplanovany\r\rS->\r"
              "Zarazeno:\rzadne odchozi maily\rPripojeni:\rstav 3, ted zadne pokusy, odklad nenaplanovany\r\rS->\r");
    EXPECT_EQ(box().logouts(), 1);
    EXPECT_EQ(seconds_now(), 10 * 3600L + 5 * 60L); // the logout's bound: the clock showing 10:05
    EXPECT_FALSE(fake::tnc().connected(10));
    EXPECT_EQ(box_state, BoxState::idle);
}

// While the station waits for the box it serves its users and runs its
// minute duties: a mail a user adds, an event's and a greeting go out in the
// same connection, after the one that started it.
TEST_F(BoxDelivery, MailsAddedDuringTheDialogueGoOutInTheSameConnection) {
    tncemu::ScriptedStation& user = start_with_sysop();
    for (const char* line : {"adr no CZ1GGG 5.1. 0.0.", "adr nas 10:01", "ud 10 1 CZ1EEE e event"}) command(user, line);
    fake::set_clock(2026, 1, 5, 10, 0, 58);
    queue("CZ1YYY", "e first");
    user.send_line("pos CZ1UUU e user");
    box_attempt(serve_with_time); // 10:01 comes while it logs in
    EXPECT_EQ(box().logins(), 1);
    EXPECT_EQ(send_lines(), (std::vector<std::string>{"s CZ1YYY E CZ0MER", "s CZ1UUU E CZ0MER", "s CZ1EEE E CZ0MER",
                                                      "s CZ1GGG ECHO CZ0MER"}));
    EXPECT_EQ(box().logouts(), 1);
    EXPECT_EQ(mail_queue, nullptr);
    EXPECT_NE(user.take_output().find("Mail CZ1UUU"), std::string::npos);
}

// However the clock is read, every wait ends once its bound has gone by: a
// clock that moves in steps past the exact second or minute of a deadline
// still ends it.
TEST_F(BoxDelivery, EveryWaitEndsByTheTimeGoneBy) {
    struct Case {
        const char* what;
        tncemu::Box::Faults faults;
        int step_seconds; // after the login; 2 before it
        BoxLogin connected;
        bool delivered; // only after a login
        long elapsed;   // from the connect; 0: not checked
    } cases[] = {
        {"the challenge, 53 seconds in steps of 2", {.no_challenge = true}, 2, BoxLogin::no_challenge, true, 54},
        {"the prompt, 5 minutes in steps of 2", {.no_prompt_after_login = true}, 120, BoxLogin::no_prompt, true, 362},
        {"the prompt after a mail", {.no_prompt_after_mail = 1}, 120, BoxLogin::logged_in, false, 0},
        {"the logout", {.ignore_logout = true}, 120, BoxLogin::logged_in, true, 0},
    };
    static int step_seconds, steps;
    static const tncemu::Box* watched;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        start_station();
        box_attempt_seconds = 53;
        box().set_faults(c.faults);
        queue("CZ1YYY", "e hi");
        step_seconds = c.step_seconds;
        steps = 0;
        watched = &box();
        // Past any bound, the stop request ends the wait instead.
        const auto serve = [] {
            if (++steps == 2000) fake::request_stop();
            fake::advance_seconds(watched->logins() > 0 ? step_seconds : 2);
            clock_tick();
        };
        const long start = seconds_now();
        const BoxLogin connected = box_connect(serve);
        EXPECT_EQ(connected, c.connected);
        if (c.elapsed != 0) {
            EXPECT_EQ(seconds_now() - start, c.elapsed);
        }
        if (connected == BoxLogin::logged_in) {
            EXPECT_EQ(mail_deliver_all(serve), c.delivered);
            if (c.delivered) box_quit(serve);
        }
        box_disconnect();
        EXPECT_FALSE(pf_stop_requested());
        EXPECT_FALSE(fake::tnc().connected(10));
    }
}

TEST_F(BoxDelivery, UsersAreServedWhileTheBoxIsSilent) {
    tncemu::ScriptedStation& user = connect("CZ1XXX");
    start_station();
    user.take_output();
    box().set_faults({.no_prompt_after_mail = 1});
    queue("CZ1YYY", "e hi");
    ASSERT_EQ(box_connect(serve_with_time), BoxLogin::logged_in);
    user.send_line("e still here");
    EXPECT_FALSE(mail_deliver_all(serve_with_time));
    EXPECT_EQ(user.take_output(), "still here\r\r->\r");
}

TEST_F(BoxDelivery, AMailCancelledWhileItIsSentStaysValidUntilTheEnd) {
    tncemu::ScriptedStation& user = connect("CZ1XXX");
    start_station();
    grant_sysop(user);
    queue("CZ1YYY", "e hi");
    const uint16_t id = mail_queue->id;
    ASSERT_EQ(box_connect(clock_tick), BoxLogin::logged_in);
    // Read by the dispatcher while the station waits for the box's answer.
    user.send_line("pos zrus " + std::to_string(id));
    EXPECT_TRUE(mail_deliver_all(clock_tick));
    EXPECT_NE(user.take_output().find("zruseno, CZ1YYY \"e hi\""), std::string::npos);
    EXPECT_EQ(mail_queue, nullptr);
    ASSERT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().mails()[0].send_line, "s CZ1YYY E CZ0MER");
}

// Stored box values that the "box" command would refuse neither hold the
// wait for the challenge of a silent box, nor leave a mail without attempts,
// nor stop the retries.
TEST_F(BoxDelivery, StoredBoxValuesOutOfRangeCannotHoldOrStopTheAttempts) {
    station_test::write_drive_file("FLEXNET/meridan.dat", "0 0:0 0 0:0\r\n0 0 0 100 -30\r\n6:30 0 0\r\n123\r\n");
    start_station();
    box().set_faults({.no_challenge = true});
    queue("CZ1YYY", "e hi");
    EXPECT_EQ(box_attempts_left, 2);
    const long start = seconds_now();
    EXPECT_EQ(box_connect(serve_with_time), BoxLogin::no_challenge);
    EXPECT_EQ(seconds_now() - start, 54);
    box_disconnect();
    EXPECT_EQ(box_retry_delay, 12);
}

// The planned end comes while the station waits for a box that has gone
// silent: the station ends at that minute, with the last warning saying so,
// and no count below 0.
TEST_F(BoxDelivery, APlannedEndDuringABoxWaitEndsTheStationOnTime) {
    const std::string warning = "POZOR - CZ0MER";
    const std::string now = warning + " je prave ukoncen!\r\r";
    struct Case {
        const char* what;
        const char *before, *during; // the sysop's lines before the attempt and in its first wait
        tncemu::Box::Faults faults;
        int end_minute;
        std::string output;
    } cases[] = {
        {"planned before, silent after the challenge",
         "uk 4",
         "",
         {.no_prompt_after_login = true},
         4,
         warning + " bude za 3 minut ukoncen!\r\r" + warning + " bude za 2 minut ukoncen!\r\r" + warning +
             " bude za 1 minut ukoncen!\r\r" + now},
        {"planned in the wait, silent after the mail",
         "",
         "uk 1",
         {.no_prompt_after_mail = 1},
         2,
         "Ukonceni CZ0MER za 1 minut, navratovy kod 0\r\rS->\r" + now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        tncemu::ScriptedStation& user = start_with_sysop();
        if (*c.before != '\0') command(user, c.before);
        user.take_output();
        box().set_faults(c.faults);
        queue("CZ1YYY", "e hi");
        if (*c.during != '\0') user.send_line(c.during);
        fake::set_poll_time_ms(50);
        next_minute(); // 10:01, the attempt
        PfTime t;
        pf_get_time(&t);
        EXPECT_EQ(t.minute, c.end_minute);
        EXPECT_TRUE(planned_end_reached());
        EXPECT_EQ(minutes_to_end, 0);
        EXPECT_EQ(user.take_output(), c.output);
        EXPECT_FALSE(fake::tnc().connected(10));
        EXPECT_EQ(queued(), 1u);
    }
}

TEST_F(BoxDelivery, AStopDuringTheDeliveryEndsInOrderWithTheQueueSaved) {
    start_station();
    box().set_faults({.no_prompt_after_mail = 1});
    queue("CZ1XXX", "e hi");
    fake::set_hang_limit(1000);
    static int steps;
    steps = 0;
    const auto serve_then_stop = [] {
        if (++steps == 20) fake::request_stop();
        clock_tick();
    };
    box_attempt(serve_then_stop);
    EXPECT_FALSE(fake::tnc().connected(10));
    EXPECT_EQ(queued(), 1u);
    passes(1); // the stop is taken
    EXPECT_EQ(station_shutdown(), 0);
    EXPECT_NE(station_test::read_drive_file("FLEXNET/meridan.dat").find("214\r\nCZ1XXX\r\ne hi\r\n"),
              std::string::npos);
}

} // namespace
