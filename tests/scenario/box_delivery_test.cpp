// Queued mails delivered through the emulated box: send lines, bodies,
// footers, failures and the main loop's attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/data_file.h"
#include "core/clock_tick.h"
#include "core/station.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "mail/mail_queue.h"
#include "tests/support/station_fixture.h"
#include "tncemu/box.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

constexpr const char* box_password = "ABCDEFGHIJKLMNOP";

std::string box_ini(bool gateway, bool second_path = false) {
    std::string ini = station_test::default_ini() +
                      "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Path CZ0NOD\nConn1Password " + box_password + "\n";
    if (second_path) ini += "Conn2Box CZ0BBB\nConn2Password " + std::string(box_password) + "\n";
    if (gateway) ini += "Gate1 gate@example.org\n";
    return ini;
}

void serve_with_time() {
    fake::advance_seconds(1);
    clock_tick();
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
    void start_station(bool gateway = true, bool second_path = false) {
        station_test::write_ini(box_ini(gateway, second_path));
        ASSERT_EQ(start(), 0);
    }
    // Queued as posli_mail queues it, without its confirmation.
    void queue(std::string recipient, const char* command) {
        output_muted = 1;
        mail_add(recipient.data(), command);
        output_muted = 0;
    }
    size_t queued() const {
        size_t n = 0;
        for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next) ++n;
        return n;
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
    tncemu::Box& box() { return *box_; }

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
        ASSERT_EQ(box_connect(clock_tick), 0) << c.what;
        const size_t before = box().mails().size();
        EXPECT_EQ(mail_deliver_all(clock_tick), 0) << c.what;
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
    ASSERT_EQ(box_connect(clock_tick), 0);
    EXPECT_EQ(mail_deliver_all(clock_tick), 0);
    ASSERT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().mails()[0].body, "hi\r<CZ0BOX #12 4.11. 9:05:07 (c)QV>\r");
}

TEST_F(BoxDelivery, AFailedMailStaysQueuedWithThoseBehindIt) {
    struct Case {
        const char* what;
        tncemu::Box::Faults faults;
        uint8_t result;
    } cases[] = {
        {"the box shows its prompt", {.refuse_mail = 2}, 1},
        {"the link is lost", {.drop_link_at_mail = 2}, 2},
        {"no prompt after the text", {.no_prompt_after_mail = 2}, 4},
    };
    start_station();
    for (const Case& c : cases) {
        box().set_faults(c.faults);
        for (const char* text : {"e one", "e two", "e three"}) queue("CZ1XXX", text);
        ASSERT_EQ(box_connect(serve_with_time), 0) << c.what;
        for (const uint8_t expected : {uint8_t{0}, c.result}) {
            mail_in_delivery = mail_queue;
            const uint8_t result = mail_deliver(mail_in_delivery, serve_with_time);
            mail_delivery_end(result == 0);
            EXPECT_EQ(result, expected) << c.what;
        }
        box_disconnect();
        ASSERT_EQ(queued(), 2u) << c.what;
        EXPECT_STREQ(mail_queue->command, "e two") << c.what;
        EXPECT_STREQ(mail_queue->next->command, "e three") << c.what;
        EXPECT_FALSE(fake::tnc().connected(10)) << c.what;
        while (mail_queue != nullptr) mail_cancel(mail_queue->id);
    }
}

// The main loop's attempts: a delivered queue ends with the logout; failed
// attempts alternate the paths until the attempts run out, then wait.
TEST_F(BoxDelivery, AttemptsOfTheMainLoop) {
    start_station(true, true);
    queue("CZ1XXX", "e hi");
    EXPECT_EQ(box_attempts_left, 4); // two paths, two tries each
    fake::tnc().clear_commands();
    next_minute();
    EXPECT_EQ(mail_queue, nullptr);
    EXPECT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box_attempts_left, 0);
    EXPECT_EQ(box_state, 0);
    EXPECT_EQ(fake::tnc().my_call(10), "CZ0SEC");
    EXPECT_FALSE(box().is_connected()); // it went on "Q"

    fake::tnc().remove_reachable("CZ0BOX");
    queue("CZ1XXX", "e again");
    std::vector<std::string> connects;
    for (int minute = 0; minute < 4; ++minute) {
        fake::tnc().clear_commands();
        next_minute();
        for (const std::string& c : fake::tnc().commands())
            if (c.rfind("C ", 0) == 0) connects.push_back(c);
    }
    EXPECT_EQ(connects, (std::vector<std::string>{"C CZ0BOX CZ0NOD", "C CZ0BBB", "C CZ0BOX CZ0NOD", "C CZ0BBB"}));
    EXPECT_EQ(box_attempts_left, 0);
    EXPECT_EQ(box_retry_wait, 12);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(BoxDelivery, UsersAreServedWhileTheBoxIsSilent) {
    tncemu::ScriptedStation& user = connect("CZ1XXX");
    start_station();
    user.take_output();
    box().set_faults({.no_prompt_after_mail = 1});
    queue("CZ1YYY", "e hi");
    ASSERT_EQ(box_connect(serve_with_time), 0);
    user.send_line("e still here");
    EXPECT_EQ(mail_deliver_all(serve_with_time), 0xFF);
    EXPECT_EQ(user.take_output(), "still here\r\r->\r");
}

TEST_F(BoxDelivery, AMailCancelledWhileItIsSentStaysValidUntilTheEnd) {
    tncemu::ScriptedStation& user = connect("CZ1XXX");
    start_station();
    channel_info[user.channel()].privilege = 2;
    queue("CZ1YYY", "e hi");
    const uint16_t id = mail_queue->id;
    ASSERT_EQ(box_connect(clock_tick), 0);
    // Read by the dispatcher while the station waits for the box's answer.
    user.send_line("pos zrus " + std::to_string(id));
    EXPECT_EQ(mail_deliver_all(clock_tick), 0);
    EXPECT_NE(user.take_output().find("zruseno, CZ1YYY \"e hi\""), std::string::npos);
    EXPECT_EQ(mail_queue, nullptr);
    ASSERT_EQ(box().mails().size(), 1u);
    EXPECT_EQ(box().mails()[0].send_line, "s CZ1YYY E CZ0MER");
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
