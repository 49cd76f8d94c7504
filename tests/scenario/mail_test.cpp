// The mail the station sends, as the sysop sees it over the radio: the
// address book, the mail queue, scheduled events and the greetings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/config.h"
#include "core/station.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "mail/greetings.h"
#include "mail/mail_queue.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::read_drive_file;
using station_test::write_drive_file;
using station_test::write_ini;

const char data_file[] = "FLEXNET/meridan.dat";
const std::string bad = "Chybne parametry prikazu\r";
const std::string no_memory = "Neni volna pamet, kein Freispeicher, memory full\r";
const std::string sysop_only = "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r";
const std::string no_box = "Pripojeni na box nenadefinovane, prikaz nema efekt\r";
const std::string no_gate = "Internet brana nenadefinovana, zkracene adresy nefunguji\r";
const std::string nameday_mail = "\"Echo K Tvemu svatku preji vsechno nejlepsi, hodne zdravi a stesti\"\r";
const std::string birthday_mail = "\"Echo K Tvym narozeninam preji vsechno nejlepsi, hodne zdravi a stesti\"\r";

std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Two box paths and a gateway: no warnings.
std::string mail_ini() {
    return station_test::default_ini() +
           "BoxUserCall CZ0MER\n"
           "Conn1Box CZ0BOX\nConn1Password BOXPASSWORD12\n"
           "Conn2Box CZ0BX2\nConn2Path CZ0NOD\nConn2Password BOXPASSWORD34\n"
           "Gate1 GATE\n";
}

class Mail : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        write_ini(mail_ini());
        start_sysop();
    }
    void start_sysop() {
        user = &start_with_user("CZ1XXX");
        grant_sysop(*user);
    }
    // The reply to one line, without the prompt that closes it.
    std::string say(const std::string& line) { return reply(*user, line, sysop_prompt); }
    void dialogue(const std::vector<Exchange>& exchanges) { StationTest::dialogue(*user, exchanges, sysop_prompt); }
    // A clock moved by hand to a minute the station has not seen yet.
    void tick_at(int year, int month, int day, int hour, int minute) {
        fake::set_clock(year, month, day, hour, minute, 0);
        passes(1);
    }
    std::string queue() {
        const std::string out = say("pos");
        return out.substr(0, out.find("Pripojeni:"));
    }
    void restart() {
        station_reset();
        ASSERT_EQ(start(), 0);
        user->take_output();
        grant_sysop(*user);
    }

    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(Mail, QueueCommandTexts) {
    const std::string idle = "Pripojeni:\rstav 0, ted zadne pokusy, odklad nenaplanovany\r";
    dialogue({
        {"pos", "Zarazeno:\rzadne odchozi maily\r" + idle},
        {"posli_mail ", "Zarazeno:\rzadne odchozi maily\r" + idle},
        // A new recipient's line shows no count; its second mail shows one.
        {"pos cz1aaa teplota", "   CZ1AAA\rMail CZ1AAA, ID=1, \"teplota\"\r"},
        {"POS CZ1AAA svatek  dnes", " 1 CZ1AAA\rMail CZ1AAA, ID=2, \"svatek  dnes\"\r"},
        {"pos",
         "Zarazeno:\rID=1, CZ1AAA \"teplota\"\rID=2, CZ1AAA \"svatek  dnes\"\r"
         "Pripojeni:\rstav 0, ted 4 pokusu, odklad nenaplanovany\r"},
        {"pos CZ1AAA", bad},
        {"pos CZ1AAA ", bad},
        {"pos CZ1AAA\tteplota", bad},
        {"pos " + std::string(100, 'A') + " teplota", bad},
        // Sub-words only right behind the single space.
        {"pos  zrus 5", "   ZRUS\rMail ZRUS, ID=3, \"5\"\r"},
        {"pos z 99", "ID=99 nenalezeno\r"},
        {"pos Zrus 3", "ID=3 zruseno, ZRUS \"5\"\r"},
        {"pos z", bad},
        {"pos nastav 100 1", "Pripojeni:\rstav 0, ted 60 pokusu, odklad jeste 2 minut\r"},
        {"pos nas -5 32767", "Pripojeni:\rstav 0, ted zadne pokusy, odklad nenaplanovany\r"},
        {"pos nas 0x10 012", "Pripojeni:\rstav 0, ted 16 pokusu, odklad jeste 10 minut\r"},
        {"pos nas 3", bad},
        {"pos @Jan@Example.COM help", "   @jan@example.com\rMail @jan@example.com, ID=4, \"help\"\r"},
        {"pos all", bad},
        {"pos all ", bad},
        // Every entry in book order, the command's first word in lower case.
        {"pos all Teplota Dnes",
         " 1 @jan@example.com\rMail @jan@example.com, ID=5, \"teplota Dnes\"\r"
         " 2 CZ1AAA\rMail CZ1AAA, ID=6, \"teplota Dnes\"\r"
         "   ZRUS\rMail ZRUS, ID=7, \"teplota Dnes\"\r"},
        {"pos " + std::string(99, 'A') + " x",
         "   " + std::string(99, 'A') + "\rMail " + std::string(99, 'A') + ", ID=8, \"x\"\r"},
    });
}

TEST_F(Mail, CancelGivesBackTheEntrysCountAndTheLastOneEndsTheAttempts) {
    dialogue({
        {"pos CZ1AAA teplota", "   CZ1AAA\rMail CZ1AAA, ID=1, \"teplota\"\r"},
        {"pos CZ1AAA svatek", " 1 CZ1AAA\rMail CZ1AAA, ID=2, \"svatek\"\r"},
        {"pos z 1", "ID=1 zruseno, CZ1AAA \"teplota\"\r"},
        {"adr", "Pouzite adresy:\r 1 CZ1AAA\rAutomaticka gratulace:\r6:30\r"},
        {"pos z 2", "ID=2 zruseno, CZ1AAA \"svatek\"\r"},
        {"adr", "Pouzite adresy:\r   CZ1AAA\rAutomaticka gratulace:\r6:30\r"},
        {"pos", "Zarazeno:\rzadne odchozi maily\rPripojeni:\rstav 0, ted zadne pokusy, odklad nenaplanovany\r"},
    });
}

TEST_F(Mail, AttemptsAreGrantedOnlyWhenNonePending) {
    box_path_index = 1;
    say("pos CZ1AAA teplota");
    EXPECT_EQ(box_path_index, 0); // a fresh queue starts on path 1
    EXPECT_EQ(box_attempts_left, 4);
    EXPECT_EQ(box_retry_wait, 30000);

    box_attempts_left = 1;
    box_path_index = 1;
    say("pos CZ1AAA svatek");
    EXPECT_EQ(box_attempts_left, 1);
    EXPECT_EQ(box_path_index, 1);

    // A mail during the retry countdown ends it with a new series.
    box_attempts_left = 0;
    box_retry_wait = 7;
    say("pos CZ1AAA help");
    EXPECT_EQ(box_attempts_left, 4);
    EXPECT_EQ(box_retry_wait, 30000);
}

TEST_F(Mail, WarningsAndRefusals) {
    struct Case {
        uint8_t paths, gates;
        std::string warning_pos_ud, warning_adr;
    };
    for (const Case& c :
         {Case{0, 0, no_box, no_box}, Case{0, 1, no_box, no_box}, Case{1, 0, no_gate, ""}, Case{2, 2, "", ""}}) {
        box_path_count = c.paths;
        gate_count = c.gates;
        const std::string idle = "Pripojeni:\rstav 0, ted zadne pokusy, odklad nenaplanovany\r";
        EXPECT_EQ(say("pos"), c.warning_pos_ud + "Zarazeno:\rzadne odchozi maily\r" + idle);
        EXPECT_EQ(say("ud"), c.warning_pos_ud + "Zadna nastavena udalost\r");
        EXPECT_EQ(say("adr"), c.warning_adr + "Zadne pouzite adresy\rAutomaticka gratulace:\r6:30\r");
    }
    // Without a box path the mail still queues.
    box_path_count = 0;
    EXPECT_EQ(say("pos CZ1AAA teplota"), no_box + "   CZ1AAA\rMail CZ1AAA, ID=1, \"teplota\"\r");

    revoke_sysop(*user);
    for (const char* line :
         {"pos", "posli_mail CZ1AAA teplota", "ud", "udalosti 7 0 CZ1AAA x", "adr", "adresy nova CZ1AAA 1.1. 0.0."}) {
        EXPECT_EQ(command(*user, line), sysop_only + user_prompt) << line;
    }
    EXPECT_EQ(mail_queue->next, nullptr);
}

TEST_F(Mail, EventCommandTexts) {
    dialogue({
        {"ud", "Zadna nastavena udalost\r"},
        {"udalosti 19 30 cz1aaa teplota", "   CZ1AAA\rnastaveno CZ1AAA, ID=1, 19:30 \"teplota\"\r"},
        {"ud 7 5 CZ1AAA teplota", " 1 CZ1AAA\rnastaveno CZ1AAA, ID=2, 7:05 \"teplota\"\r"},
        // A leading 0 reads octal: the hour ends before the 8, which is the minute.
        {"ud 08 30 CZ1AAA svatek", " 2 CZ1AAA\rnastaveno CZ1AAA, ID=3, 0:08 \"svatek\"\r"},
        // The recipient cannot begin with a digit or "!" to "/".
        {"ud 7 00 9A1ABC teplota", "   A1ABC\rnastaveno A1ABC, ID=4, 7:00 \"teplota\"\r"},
        {"ud 24 0 CZ1AAA teplota", bad},
        {"ud 7 60 CZ1AAA teplota", bad},
        {"ud -1 0 CZ1AAA teplota", bad},
        {"ud 7", bad},
        {"ud 7 0", bad},
        {"ud 7 0 CZ1AAA", bad},
        {"ud 7 0 " + std::string(100, 'B') + " x", bad},
        {"ud",
         "Nastaveno:\rID=3, 0:08 CZ1AAA \"svatek\"\rID=4, 7:00 A1ABC \"teplota\"\r"
         "ID=2, 7:05 CZ1AAA \"teplota\"\rID=1, 19:30 CZ1AAA \"teplota\"\r"},
        {"pos CZ1AAA help", " 3 CZ1AAA\rMail CZ1AAA, ID=5, \"help\"\r"},
        // Events and mails have IDs of one counter but are cancelled apart.
        {"ud zrus 5", "ID=5 nenalezeno\r"},
        {"ud z 1", "ID=1 zruseno, CZ1AAA 19:30 \"teplota\"\r"},
        {"ud z", bad},
        {"adr", "Pouzite adresy:\r 1 A1ABC\r 3 CZ1AAA\rAutomaticka gratulace:\r6:30\r"},
    });
}

TEST_F(Mail, EventsQueueTheirMailsEveryDayAtTheirMinute) {
    dialogue({
        {"ud 8 0 CZ1AAA teplota", "   CZ1AAA\rnastaveno CZ1AAA, ID=1, 8:00 \"teplota\"\r"},
        {"ud 8 0 CZ1BBB svatek", "   CZ1BBB\rnastaveno CZ1BBB, ID=2, 8:00 \"svatek\"\r"},
        {"ud 7 59 CZ1CCC help", "   CZ1CCC\rnastaveno CZ1CCC, ID=3, 7:59 \"help\"\r"},
    });
    tick_at(2026, 1, 6, 7, 58);
    EXPECT_EQ(mail_queue, nullptr);
    next_minute(); // 7:59
    next_minute(); // 8:00, both in the order they were added
    next_minute(); // 8:01
    tick_at(2026, 1, 7, 8, 0);
    EXPECT_EQ(user->take_output(), ""); // queued without a word
    EXPECT_EQ(queue(),
              "Zarazeno:\rID=4, CZ1CCC \"help\"\rID=5, CZ1AAA \"teplota\"\rID=6, CZ1BBB \"svatek\"\r"
              "ID=7, CZ1AAA \"teplota\"\rID=8, CZ1BBB \"svatek\"\r");

    box_path_count = 0; // no box path: no event fires
    tick_at(2026, 1, 8, 8, 0);
    EXPECT_EQ(mail_queue->next->next->next->next->next, nullptr);
}

TEST_F(Mail, AddressCommandTexts) {
    dialogue({
        {"adr", "Zadne pouzite adresy\rAutomaticka gratulace:\r6:30\r"},
        {"adresy nova cz1xxx 4.11. 9.5.", "   CZ1XXX sv=4.11.=Karel nar=9.5.\r"},
        {"adr no CZ1XXX 255.255. 255.255.", "   CZ1XXX sv=4.11.=Karel nar=9.5.\r"},
        {"adr no CZ1XXX -1.-1. 0.0.", "   CZ1XXX sv=4.11.=Karel\r"},
        {"adr no CZ1XXX 0.0. 0.0.", "   CZ1XXX\r"},
        {"adr no CZ1YYY 31.2. 0.0.", "   CZ1YYY sv=31.2.\r"},
        {"adr no CZ1ZZZ 29.2. 1.13.", "   CZ1ZZZ sv=29.2.=Horymir nar=1.13.\r"},
        {"adr no @Jan@X.cz 0.0. 5.5.", "   @jan@x.cz nar=5.5.\r"},
        {"adr no 1ABC 0.0. 0.0.", "   1ABC\r"},
        {"adr no CZ1AAA 4.11.", bad},
        {"adr no", bad},
        {"adr no " + std::string(100, 'C') + " 1.1. 1.1.", bad},
        {"adr",
         "Pouzite adresy:\r   1ABC\r   @jan@x.cz nar=5.5.\r   CZ1XXX\r   CZ1YYY sv=31.2.\r"
         "   CZ1ZZZ sv=29.2.=Horymir nar=1.13.\rAutomaticka gratulace:\r6:30\r"},
        {"adr jina CZ1XXX cz1xxx", "Neni co zmenit\r"},
        {"adr ji CZ1XXX cz1yyy", "Jiz existuje\r"},
        {"adr ji CZ1QQQ CZ1YYY", "Jiz existuje\r"},
        {"adr ji CZ1QQQ CZ1RRR", "Nenalezeno\r"},
        {"adr ji CZ1XXX", bad},
        {"adr ji cz1yyy ab1c", "   AB1C sv=31.2.\r"},
        {"adr nastav 25:00", "Automaticka gratulace:\r25:00\r"},
        {"adr nas 7:75", "Automaticka gratulace:\r7:59\r"},
        {"adr nas 6:08", "Automaticka gratulace:\r6:00\r"},
        {"adr nas -3:-3", "Automaticka gratulace:\r0:00\r"},
        {"adr nas 7", bad},
        {"adr vypis", bad},
        {"adr",
         "Pouzite adresy:\r   1ABC\r   @jan@x.cz nar=5.5.\r   AB1C sv=31.2.\r   CZ1XXX\r"
         "   CZ1ZZZ sv=29.2.=Horymir nar=1.13.\rAutomaticka gratulace:\r0:00\r"},
    });
}

TEST_F(Mail, ARenamedEntryTakesItsMailsAndEventsAlong) {
    dialogue({
        {"pos CZ1XXX teplota", "   CZ1XXX\rMail CZ1XXX, ID=1, \"teplota\"\r"},
        {"ud 7 0 CZ1XXX svatek", " 1 CZ1XXX\rnastaveno CZ1XXX, ID=2, 7:00 \"svatek\"\r"},
        {"pos CZ1AAA help", "   CZ1AAA\rMail CZ1AAA, ID=3, \"help\"\r"},
        {"adr ji CZ1XXX @Op@Net", " 2 @op@net\r"},
        {"ud", "Nastaveno:\rID=2, 7:00 @op@net \"svatek\"\r"},
        {"adr", "Pouzite adresy:\r 2 @op@net\r 1 CZ1AAA\rAutomaticka gratulace:\r6:30\r"},
    });
    EXPECT_EQ(queue(), "Zarazeno:\rID=1, @op@net \"teplota\"\rID=3, CZ1AAA \"help\"\r");
}

TEST_F(Mail, GreetingsGoOutOnceADayAtTheGreetingTime) {
    dialogue({
        {"adr no CZ1AAA 4.11. 9.5.", "   CZ1AAA sv=4.11.=Karel nar=9.5.\r"},
        {"adr no CZ1BBB 4.11. 4.11.", "   CZ1BBB sv=4.11.=Karel nar=4.11.\r"},
        {"adr no CZ1CCC 0.11. 4.11.", "   CZ1CCC nar=4.11.\r"},
        {"adr no CZ1DDD 5.11. 0.0.", "   CZ1DDD sv=5.11.=Miriam\r"},
    });
    tick_at(2026, 11, 4, 6, 29);
    EXPECT_EQ(mail_queue, nullptr);
    next_minute(); // 6:30
    next_minute(); // 6:31
    EXPECT_EQ(queue(), "Zarazeno:\rID=1, CZ1AAA " + nameday_mail + "ID=2, CZ1BBB " + nameday_mail + "ID=3, CZ1BBB " +
                           birthday_mail + "ID=4, CZ1CCC " + birthday_mail);
    EXPECT_EQ(user->take_output(), "");

    // A later greeting time on the same day runs them once more.
    say("adr nas 6:32");
    next_minute();
    EXPECT_EQ(mail_queue->next->next->next->next->next->next->next->next, nullptr);
    EXPECT_NE(mail_queue->next->next->next->next->next->next->next, nullptr);

    say("adr nas 25:00"); // never on the clock
    tick_at(2027, 11, 4, 1, 0);
    tick_at(2027, 11, 4, 6, 32);
    EXPECT_EQ(mail_queue->next->next->next->next->next->next->next->next, nullptr);
}

TEST_F(Mail, MemoryFullRefusesNewRecords) {
    say("adr no CZ1AAA 4.11. 0.0.");
    const std::vector<std::string> lines = {"pos CZ1AAA teplota", "ud 7 0 CZ1AAA teplota", "pos all teplota"};
    fake::set_free_memory(fake::held_memory() + 999);
    for (const std::string& line : lines) EXPECT_EQ(say(line), no_memory) << line;
    EXPECT_EQ(mail_queue, nullptr);

    // An entry has no reserve of its own, but a heap too small for it
    // leaves the book as it was.
    fake::set_free_memory(fake::held_memory() + 10);
    EXPECT_EQ(say("adr no CZ1NEW 1.1. 1.1."), no_memory);
    EXPECT_EQ(say("adr ji CZ1AAA CZ1NEW"), no_memory);
    EXPECT_EQ(say("adr"), "Pouzite adresy:\r   CZ1AAA sv=4.11.=Karel\rAutomaticka gratulace:\r6:30\r");
    EXPECT_EQ(next_free_id, 0);

    // A greeting that meets the limit is not queued, and says nothing.
    fake::set_free_memory(fake::held_memory() + 999);
    tick_at(2026, 11, 4, 6, 30);
    EXPECT_EQ(mail_queue, nullptr);
    EXPECT_EQ(user->take_output(), "");
}

TEST_F(Mail, AMailCancelledWhileItIsDeliveredStaysReadableUntilTheDeliveryEnds) {
    say("pos CZ1AAA teplota");
    say("pos CZ1AAA svatek");
    mail_in_delivery = mail_queue;
    EXPECT_EQ(say("pos z 1"), "ID=1 zruseno, CZ1AAA \"teplota\"\r");
    EXPECT_EQ(queue(), "Zarazeno:\rID=2, CZ1AAA \"svatek\"\r");
    EXPECT_STREQ(mail_in_delivery->command, "teplota"); // still a live record
    mail_delivery_end(true);
    EXPECT_EQ(mail_in_delivery, nullptr);

    // A delivered mail leaves the queue without a word; a failed one stays.
    mail_in_delivery = mail_queue;
    mail_delivery_end(false);
    EXPECT_EQ(queue(), "Zarazeno:\rID=2, CZ1AAA \"svatek\"\r");
    mail_in_delivery = mail_queue;
    mail_delivery_end(true);
    EXPECT_EQ(user->take_output(), "");
    EXPECT_EQ(mail_queue, nullptr);
    EXPECT_EQ(box_attempts_left, 0);
    EXPECT_EQ(say("adr"), "Pouzite adresy:\r   CZ1AAA\rAutomaticka gratulace:\r6:30\r");
}

TEST_F(Mail, TheBookTheEventsAndTheQueueSurviveARestart) {
    dialogue({
        {"adr no cz1aaa 4.11. 9.5.", "   CZ1AAA sv=4.11.=Karel nar=9.5.\r"},
        {"adr no CZ1NON 0.5. 0.0.", "   CZ1NON\r"}, // no day: not saved
        {"adr no @Jan@x.cz 0.0. 1.2.", "   @jan@x.cz nar=1.2.\r"},
        {"ud 19 30 CZ1BBB teplota", "   CZ1BBB\rnastaveno CZ1BBB, ID=1, 19:30 \"teplota\"\r"},
        {"ud 7 5 CZ1AAA  svatek ", "   CZ1AAA sv=4.11.=Karel nar=9.5.\rnastaveno CZ1AAA, ID=2, 7:05 \"svatek \"\r"},
        {"pos CZ1BBB teplota", " 1 CZ1BBB\rMail CZ1BBB, ID=3, \"teplota\"\r"},
        {"pos @jan@x.cz help", "   @jan@x.cz nar=1.2.\rMail @jan@x.cz, ID=4, \"help\"\r"},
    });
    EXPECT_EQ(shutdown(), 0);
    const std::string saved = read_drive_file(data_file);
    EXPECT_EQ(saved, dos_lines({"0 0:0 0 0:0", "0 0 2 54 12", "6:30 4 0", "91",  "0.0. 1.2.", "@jan@x.cz", "91",
                                "4.11. 9.5.",  "CZ1AAA",      "139",      "7 5", "CZ1AAA",    "svatek ",   "139",
                                "19 30",       "CZ1BBB",      "teplota",  "214", "CZ1BBB",    "teplota",   "214",
                                "@jan@x.cz",   "help",        "123",      ""}));

    restart();
    // New IDs in file order from the saved counter; use counts rebuilt.
    dialogue({
        {"adr",
         "Pouzite adresy:\r 1 @jan@x.cz nar=1.2.\r 1 CZ1AAA sv=4.11.=Karel nar=9.5.\r 2 CZ1BBB\r"
         "Automaticka gratulace:\r6:30\r"},
        {"ud", "Nastaveno:\rID=5, 7:05 CZ1AAA \"svatek \"\rID=6, 19:30 CZ1BBB \"teplota\"\r"},
    });
    EXPECT_EQ(queue(), "Zarazeno:\rID=7, CZ1BBB \"teplota\"\rID=8, @jan@x.cz \"help\"\r");
    EXPECT_EQ(box_attempts_left, 4);
    EXPECT_EQ(shutdown(), 0);
    std::string again = saved;
    again.replace(again.find("6:30 4 0"), 8, "6:30 8 0");
    EXPECT_EQ(read_drive_file(data_file), again);
}

TEST_F(Mail, DamagedRecordsCostOnlyThemselves) {
    EXPECT_EQ(shutdown(), 0);
    write_drive_file(data_file, dos_lines({"0 0:0 0 0:0", "0 0 2 54 12", "6:30 10 0", "214", "cz1aaa",
                                           "teplota",                          // before its address: fine
                                           "91", "x.1. 2.2.", "CZ1BAD",        // damaged numbers: dropped
                                           "91", "4.11. 0.0.", "cz1aaa",       // merged into the mail's entry
                                           "139", "300 5", "CZ1AAA", "svatek", // low 8 bits of the hour
                                           "214", "CZ1CUT"}));                 // cut short: dropped
    restart();
    dialogue({
        {"adr", "Pouzite adresy:\r 2 CZ1AAA sv=4.11.=Karel\rAutomaticka gratulace:\r6:30\r"},
        {"ud", "Nastaveno:\rID=12, 44:05 CZ1AAA \"svatek\"\r"},
    });
    EXPECT_EQ(queue(), "Zarazeno:\rID=11, CZ1AAA \"teplota\"\r");
}

} // namespace
