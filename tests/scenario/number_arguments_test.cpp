// Numbers in command arguments: one that does not fit its field, or a time
// outside 0:00-23:59, is refused with the command's own text (or the
// wrong-parameters line) and changes nothing; it is never wrapped or
// saturated into the field. Numbers that fit still work, up to the edges.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/data_file.h"
#include "commands/planned_end.h"
#include "mail/box.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "services/games.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

using station_test::read_drive_file;

// Refusal shared by most cases below. The expected texts carry no prompt, because say() hands the
// prompt to reply() separately.
const std::string bad = "Chybne parametry prikazu\r";

// The box command answers with this settings page even after it has refused a number. A refused
// case therefore shows the old values 2, 54 and 12 in the reply as well as in state().
std::string box_settings(int tries, int seconds, int delay) {
    return "Akt. box CZ0BOX primo, akt. brana GATE\r(box 0, brana 0)\r" + std::to_string(tries) + " pokusu " +
           std::to_string(seconds) + " sec, prip. odlozeni o " + std::to_string(delay) + " min\r";
}

class NumberArguments : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // The ini file and the sensor have to be in place before start_with_user(), because the
        // station reads its configuration and takes its first temperature while starting.
        station_test::write_ini(station_test::default_ini() +
                                "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Password BOXPASSWORD12\n"
                                "Gate1 GATE\nCidloCOM 3F8\n");
        fake::attach_sensor(0x3F8);
        fake::set_sensor_count(12630);
        user = &start_with_user("CZ1XXX");
        grant_sysop(*user);
        // Records whose IDs a wrapped number would hit: talk 1, mail 7, event 3 + 65536.
        say("t CZ1YYY ahoj");
        // The counter is raised before it is used, so 2 gives the event ID 3, and the 6 set below
        // gives the mail ID 7. The edge test relies on the counter ending at 7: its new event gets
        // ID 8.
        next_free_id = 2;
        say("ud 8 0 CZ1BBB teplota");
        next_free_id = 6;
        say("pos CZ1AAA teplota");
        say("budik 6 30 Kafe");
        say("adr nova CZ1CCC 4.11. 9.5.");
        say("uk 20 3");
        say("lo");
        say("tre");
    }
    // Runs one line as the sysop. A plain user would be refused some of these commands for lack of
    // rights, and the number would not be looked at.
    std::string say(const std::string& line) { return reply(*user, line, sysop_prompt); }
    // Everything a command could change: the data file's lists and values,
    // the planned end, the box counters, the clock and the channel's games.
    std::string state() {
        // Saving first brings the file up to date with the lists in memory; without it the string
        // would show the lists as they were at the last save.
        data_save();
        PfTime t{};
        PfDate d{};
        pf_get_time(&t);
        pf_get_date(&d);
        // The games are kept by channel number, so the entry to compare is that of the user who
        // types the commands.
        const uint16_t ch = user->channel();
        // The int{...} conversions make small integer fields print as numbers and not as
        // characters. The result is only compared with another state() string, so its layout is
        // free.
        std::ostringstream s;
        s << read_drive_file("FLEXNET/meridan.dat") << minutes_to_end << ' ' << exit_code << ' ' << box_attempts_left
          << ' ' << box_retry_wait << ' ' << int{d.day} << '.' << int{d.month} << '.' << d.year << ' ' << int{t.hour}
          << ':' << int{t.minute} << ':' << int{t.second} << ' ' << int{logik_games[ch].moves}
          << int{logik_games[ch].running} << int{trefa_games[ch].moves} << int{trefa_games[ch].running};
        return s.str();
    }
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(NumberArguments, TooWideOrOutOfTheDayIsRefusedAndChangesNothing) {
    // The numbers are chosen so that cutting them to the field gives a plausible value: 65537 -
    // 65536 = 1 is the talk message's ID, 65539 gives 3, the event's, 260 - 256 = 4 is the day
    // already in the address book, and 4294967396 - 4294967296 = 100. A wrapped number would thus
    // take effect and show up in state(), not merely fail in another way.
    const Exchange cases[] = {
        // Each would wrap into the field: 7:30, ID 1, 4464, 34463, hour 44, ID 7.
        {"budik 4294967303 30 x", bad},
        {"budik 7 4294967326 x", bad},
        {"t z 65537", bad},
        {"t z -1", bad},
        {"tep ! 70000", bad},
        {"tep ! 99999", bad},
        {"tep ! -1", bad},
        {"tep & 70000 300:70 0 0:0", bad},
        {"tep & 12630 24:00", bad},
        {"tep & 12630 10:12 8952 3:60", bad},
        {"pos z 65543", bad},
        {"pos nas 70000 5", bad},
        {"ud 65543 0 CZ1XXX teplota", bad},
        {"ud z 65539", bad},
        // Saturated today into 99:00; a 16-bit field takes no 65542.
        {"adr nas 65542:0", bad},
        {"adr nova CZ1CCC 260.11. 9.5.", bad},
        {"uk 65546", bad},
        {"uk 5 65736", bad},
        {"kal nas 1.1.2000 4294967306:00:00", bad},
        {"kal nas 5.1.2026 24:00", bad},
        {"kal nas 5.1.2026 10:60", bad},
        {"kal nas 5.1.2026 10:00:60", bad},
        {"kal nas 261.1.2026", bad},
        {"kal d 1.1.67536", bad},
        {"kal roz 1.1.2000 1.65537.2000", bad},
        {"lo 4294967297 0 0 0 0", "Chybne zadani 1.cislice\r"},
        {"tre 4294967396", "Chybne zadani\r"},
        {"sv 4294967300.3.", "Datum 4294967300.3. neexistuje\r"},
        {"box 0 0 65537", "Chybny pocet pokusu o pripojeni 65537\r" + box_settings(2, 54, 12)},
        {"box 0 0 4294967299", "Chybny pocet pokusu o pripojeni 4294967299\r" + box_settings(2, 54, 12)},
        {"box 4294967296", "Chybny box 4294967296\r" + box_settings(2, 54, 12)},
    };
    // The state is taken anew for each line, so a command that does change something is reported
    // under its own line and does not fail the ones after it. The comparison can include the clock
    // because the fake clock stands still unless it is moved.
    for (const Exchange& c : cases) {
        const std::string before = state();
        EXPECT_EQ(say(c.line), c.reply) << c.line;
        EXPECT_EQ(state(), before) << c.line;
    }
}

TEST_F(NumberArguments, NumbersThatFitStillWorkToTheEdges) {
    // The lines run in order on one station and build on SetUp(): the cancellations need IDs 1, 3
    // and 7 to exist. A number that fits its field may still be limited by the command, as 32767
    // attempts become 60 and 32767:-32768 becomes 99:00. A count of 65535 reads as 40.1 and a
    // count of 0 as -3200.0. In the address book -1 and 255, also written 0xff, are accepted but
    // leave 4.11. and 9.5. as they were. The clock is set last, so the other lines run at the
    // starting time.
    const Exchange cases[] = {
        {"budik 23 59 x", "CZ1XXX opraveno 23:59 \"x\"\r"},
        {"tep ! 65535", "Simulovana teplota 40.1'C (65535)\r"},
        {"tep & 65535 23:59 0 0:0",
         "Hranice teploty umele nastaveny\rTeplota venku 19.7'C v 10:00, max 40.1'C v 23:59, min -3200.0'C v 0:00\r"},
        {"t z 1", "ID=1 zruseno, CZ1XXX->CZ1YYY \"ahoj\"\r"},
        {"ud 23 59 CZ1XXX x", "   CZ1XXX\rnastaveno CZ1XXX, ID=8, 23:59 \"x\"\r"},
        {"ud z 3", "ID=3 zruseno, CZ1BBB 8:00 \"teplota\"\r"},
        {"pos z 7", "ID=7 zruseno, CZ1AAA \"teplota\"\r"},
        {"pos nas 32767 -32768", "Pripojeni:\rstav 0, ted 60 pokusu, odklad jeste 2 minut\r"},
        {"adr nas 32767:-32768", "Automaticka gratulace:\r99:00\r"},
        {"adr nova CZ1CCC -1.-1. 255.0xff.", "   CZ1CCC sv=4.11.=Karel nar=9.5.\r"},
        {"uk 32767 -32768", "Ukonceni CZ0MER neni v planu\r"},
        {"box 0 0 39 54 119", box_settings(39, 54, 119)},
        {"kal nas 31.12.2026 23:58:59", "Umele nastaveno\rDnes je ctvrtek 31.prosince 2026, cas 23:58:59\r"},
    };
    for (const Exchange& c : cases) EXPECT_EQ(say(c.line), c.reply) << c.line;
}

} // namespace
