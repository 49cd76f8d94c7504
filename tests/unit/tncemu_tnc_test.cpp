// The emulated TNC in-process, driven as the station drives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/tncemu_host_client.h"
#include "tncemu/tnc.h"

namespace {

using tncemu::ScriptedStation;
using tncemu_test::HostClient;

class TncTest : public ::testing::Test {
protected:
    tncemu::Tnc tnc;
    HostClient host = tncemu_test::in_process_host(tnc);

    ScriptedStation& station(const std::string& link) {
        stations_.push_back(std::make_unique<ScriptedStation>(tnc, link));
        return *stations_.back();
    }
    ScriptedStation& connected(const std::string& link) {
        ScriptedStation& s = station(link);
        EXPECT_TRUE(s.connect()) << link;
        return s;
    }
    // Selects the channel and returns what followed the two answer lines.
    std::string select_and_take(int n) {
        EXPECT_TRUE(host.select(n).answered);
        return host.drain();
    }
    // Whatever the TNC answers to one command, as raw bytes.
    std::string answer_to(const std::string& command) {
        host.command(command);
        return tnc.host_read_all();
    }

private:
    std::vector<std::unique_ptr<ScriptedStation>> stations_;
};

TEST_F(TncTest, StatusLinesParseTheStationsWay) {
    struct Case {
        std::string link, line, call, ssid, path;
    } cases[] = {
        {"CZ1XXX", "* CZ1XXX *", "CZ1XXX", "", ""},
        {"CZ1XXX-5", "* CZ1XXX-5 *", "CZ1XXX", "5", ""},
        {"cz1xxx-15 via cz1yyy cz1zzz", "* CZ1XXX-15 via CZ1YYY CZ1ZZZ *", "CZ1XXX", "15", "CZ1YYY CZ1ZZZ"},
        {"CZ1XXX CZ1YYY-2", "* CZ1XXX via CZ1YYY-2 *", "CZ1XXX", "", "CZ1YYY-2"},
    };
    for (const Case& c : cases) {
        host.select(0);
        ScriptedStation& s = connected(c.link);
        const auto sel = host.select(s.channel());
        ASSERT_TRUE(sel.answered) << c.link;
        EXPECT_EQ(sel.banner, "* CHANNEL " + std::to_string(s.channel()) + " *");
        EXPECT_EQ(sel.status_line, c.line);
        EXPECT_TRUE(sel.status.connected);
        EXPECT_EQ(sel.status.call, c.call) << c.link;
        EXPECT_EQ(sel.status.ssid, c.ssid) << c.link;
        EXPECT_EQ(sel.status.path, c.path) << c.link;
        host.drain();
        const int ch = s.channel();
        s.disconnect(); // kept for the next selection, although the channel is selected
        EXPECT_FALSE(tnc.host_readable());
        EXPECT_EQ(select_and_take(ch), "* (" + std::to_string(ch) + ") DISCONNECTED fm " + c.call +
                                           (c.ssid.empty() ? "" : "-" + c.ssid) + " *\r\n");
    }
    // Both lines end in CR LF, and a free channel says so.
    EXPECT_EQ(answer_to("S10"), "* CHANNEL 10 *\r\n* CHANNEL NOT CONNECTED *\r\n");
    EXPECT_EQ(tnc.selected_channel(), 10);
}

TEST_F(TncTest, ChannelZeroNamesItsBroadcastDestination) {
    EXPECT_EQ(host.select(0).status_line, "* CHANNEL NOT CONNECTED *");
    EXPECT_EQ(answer_to("C INFO CZ0NOD CZ0NO2"), ""); // the station does not wait for an answer here
    EXPECT_EQ(tnc.broadcast_destination(), "INFO via CZ0NOD CZ0NO2");
    const auto sel = host.select(0);
    EXPECT_EQ(sel.status_line, "* INFO via CZ0NOD CZ0NO2 *");
    EXPECT_EQ(sel.status.call, "INFO");
    EXPECT_EQ(sel.status.path, "CZ0NOD CZ0NO2");
    host.command("C INFO");
    EXPECT_EQ(host.select(0).status_line, "* INFO *");
    EXPECT_FALSE(tnc.connected(0));
}

TEST_F(TncTest, BroadcastsGoToMonitorsAndStayReadable) {
    struct Seen : tncemu::Tnc::Monitor {
        void broadcast(std::string_view b) override { bytes += b; }
        std::string bytes;
    } monitor;
    tnc.add_monitor(&monitor);
    host.select(0);
    host.data("CZ0MER - station\r");
    EXPECT_EQ(tnc.host_read_all(), ""); // no echo
    EXPECT_EQ(monitor.bytes, "CZ0MER - station\r");
    EXPECT_EQ(tnc.broadcasts(), "CZ0MER - station\r");
    EXPECT_EQ(tnc.take_broadcasts(), "CZ0MER - station\r");
    EXPECT_EQ(tnc.broadcasts(), "");
    tnc.remove_monitor(&monitor);
    host.data("more\r");
    EXPECT_EQ(monitor.bytes, "CZ0MER - station\r");
}

TEST_F(TncTest, UnselectedChannelKeepsPacketsUntilSelected) {
    host.select(0);
    ScriptedStation& s = connected("CZ1XXX-5 via CZ1YYY");
    s.send("par");
    s.send("tial\r\n");
    s.send_line("second line");
    EXPECT_FALSE(tnc.host_readable());
    EXPECT_EQ(answer_to("S" + std::to_string(s.channel())),
              "* CHANNEL 1 *\r\n* CZ1XXX-5 via CZ1YYY *\r\n"
              "* (1) CONNECTED to CZ1XXX-5 via CZ1YYY *\r\n"
              "partial\r\nsecond line\r\n");
    EXPECT_EQ(select_and_take(1), ""); // delivered once
    // On the selected channel too, packets wait for the next selection, so
    // that a host never takes them for the answer to its next command.
    s.send_line("now");
    EXPECT_FALSE(tnc.host_readable());
    EXPECT_EQ(select_and_take(1), "now\r\n");
    // Host data reaches the station, without echo.
    host.data("reply\r");
    EXPECT_FALSE(tnc.host_readable());
    EXPECT_EQ(s.take_output(), "reply\r");
}

TEST_F(TncTest, OwnCallConnectTextAndQuietCommands) {
    host.select(9);
    EXPECT_EQ(answer_to("I cz0sec"), "* MYCALL CZ0SEC *\r\n");
    EXPECT_EQ(tnc.my_call(9), "CZ0SEC");
    EXPECT_EQ(tnc.my_call(10), "");

    for (const char* quiet : {"Y 32", "O 7", "M N", "U 1 Station, \"Help\" pomoc"})
        EXPECT_EQ(answer_to(quiet), "") << quiet;
    EXPECT_EQ(tnc.connect_text(), "Station, \"Help\" pomoc");
    EXPECT_EQ(answer_to("V"), "* tncemu terminal-mode TNC emulator 1.0 *\r\n");

    ScriptedStation& s = connected("CZ1XXX");
    EXPECT_EQ(s.take_output(), "Station, \"Help\" pomoc\r");
    EXPECT_EQ(tnc.commands(),
              (std::vector<std::string>{"S9", "I cz0sec", "Y 32", "O 7", "M N", "U 1 Station, \"Help\" pomoc", "V"}));
    tnc.clear_commands();
    EXPECT_TRUE(tnc.commands().empty());
}

// A box that sends its login line as soon as it accepts the link.
struct EagerBox : tncemu::Reachable, tncemu::Peer {
    Peer* accept_connect(tncemu::Tnc& t, int channel) override {
        t.peer_send(channel, "CZ1BOX> 3 7 1 12 5\r\n");
        return this;
    }
    void received(std::string_view b) override { got += b; }
    void disconnected() override { gone = true; }
    std::string got;
    bool gone = false;
};

TEST_F(TncTest, ConnectRequestsReportSuccessAndFailure) {
    ScriptedStation& user = station("CZ1XXX");
    user.listen();
    struct Case {
        int channel;
        std::string command, report, status;
    } cases[] = {
        {3, "C CZ1XXX ", "* (3) CONNECTED to CZ1XXX *", "* CZ1XXX *"},
        {3, "C cz1xxx cz1nod", "* (3) CONNECTED to CZ1XXX via CZ1NOD *", "* CZ1XXX via CZ1NOD *"},
        {4, "C CZ1XXX-2 via CZ1NOD CZ1NO2", "* (4) CONNECTED to CZ1XXX-2 via CZ1NOD CZ1NO2 *",
         "* CZ1XXX-2 via CZ1NOD CZ1NO2 *"},
        {10, "C CZ1UNK CZ1NOD", "* (10) LINK FAILURE with CZ1UNK *", "* CHANNEL NOT CONNECTED *"},
    };
    for (const Case& c : cases) {
        host.select(c.channel);
        host.command(c.command);
        EXPECT_EQ(host.line(), c.report) << c.command;
        EXPECT_EQ(host.select(c.channel).status_line, c.status) << c.command;
        if (user.is_connected()) {
            EXPECT_EQ(user.channel(), c.channel);
            host.data("alarm\r");
            EXPECT_EQ(user.take_output(), "alarm\r");
            // A station on one link refuses a second one.
            host.select(5);
            host.command("C CZ1XXX");
            EXPECT_EQ(host.line(), "* (5) LINK FAILURE with CZ1XXX *");
            host.select(c.channel);
            EXPECT_EQ(host.disconnect_until_confirmed(c.channel), 1);
            EXPECT_FALSE(user.is_connected());
        }
        host.drain();
    }

    // The report answers the command; what the station sent on accepting
    // follows the next selection.
    EagerBox box;
    tnc.add_reachable("CZ1BOX", &box);
    host.select(10);
    host.command("C CZ1BOX CZ1NOD");
    const auto report = host.line();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "* (10) CONNECTED to CZ1BOX via CZ1NOD *");
    EXPECT_EQ(report->at(7), 'C');
    EXPECT_FALSE(tnc.host_readable());
    EXPECT_EQ(select_and_take(10), "CZ1BOX> 3 7 1 12 5\r\n");
    host.command("C CZ1BOX");
    EXPECT_EQ(host.line(), "* (10) ALREADY CONNECTED to CZ1BOX *");
    tnc.remove_reachable("CZ1BOX");
    EXPECT_EQ(host.disconnect_until_confirmed(10), 1);
    EXPECT_TRUE(box.gone);
}

TEST_F(TncTest, DisconnectsFromEitherSide) {
    ScriptedStation& s = connected("CZ1XXX-5");
    host.select(s.channel());
    host.drain();
    EXPECT_EQ(answer_to("D"), "* (1) DISCONNECTED fm CZ1XXX-5 *\r\n");
    EXPECT_FALSE(s.is_connected());
    EXPECT_FALSE(tnc.connected(1));
    EXPECT_EQ(answer_to("D"), "* CHANNEL NOT CONNECTED *\r\n");
    EXPECT_EQ(answer_to("S0") + answer_to("D"),
              "* CHANNEL 0 *\r\n* CHANNEL NOT CONNECTED *\r\n* CHANNEL NOT CONNECTED *\r\n");
    // The station's loop ends on the first answer, connected or not.
    EXPECT_EQ(host.select(10).status_line, "* CHANNEL NOT CONNECTED *");
    EXPECT_EQ(host.disconnect_until_confirmed(10), 1);

    // A station leaving on its own leaves the report in the channel's store.
    ASSERT_TRUE(s.connect());
    s.send_line("bye");
    s.disconnect();
    EXPECT_FALSE(tnc.connected(1));
    EXPECT_EQ(select_and_take(1), "* (1) CONNECTED to CZ1XXX-5 *\r\nbye\r\n* (1) DISCONNECTED fm CZ1XXX-5 *\r\n");
}

TEST_F(TncTest, StationsTakeTheFirstFreeUserChannel) {
    std::vector<ScriptedStation*> users;
    for (int i = 1; i <= 8; ++i) {
        users.push_back(&connected("CZ1AA" + std::to_string(i)));
        EXPECT_EQ(users.back()->channel(), i);
    }
    ScriptedStation& ninth = station("CZ1AA9");
    EXPECT_FALSE(ninth.connect());
    EXPECT_EQ(ninth.channel(), -1);

    // A channel given to a new station forgets what the last one left unread.
    users[2]->send_line("sysop secret");
    users[2]->disconnect();
    ASSERT_TRUE(ninth.connect());
    EXPECT_EQ(ninth.channel(), 3);
    EXPECT_EQ(select_and_take(3), "* (3) CONNECTED to CZ1AA9 *\r\n");
}

TEST_F(TncTest, BadHostInputIsSurvived) {
    ScriptedStation& s = connected("CZ1XXX");
    host.select(s.channel());
    host.drain();

    // Binary data is data; on a channel without a link it is dropped.
    std::string binary;
    for (int c = 0; c < 256; ++c)
        if (c != 0x1B) binary.push_back(static_cast<char>(c));
    host.data(binary);
    EXPECT_EQ(s.take_output(), binary);
    host.select(2);
    host.data(binary);
    EXPECT_EQ(host.drain(), "");

    // Overlong commands are cut; the next command works.
    host.command("I " + std::string(1000, 'A'));
    EXPECT_EQ(tnc.commands().back().size(), 255u);
    EXPECT_EQ(tnc.my_call(2), "AAAAAAAAA");
    host.drain();
    EXPECT_TRUE(host.select(1).status.connected);
    host.drain();

    struct Case {
        std::string bytes, answer;
    } cases[] = {
        {"\x1bX\r", "* INVALID COMMAND *\r\n"},
        {"\x1bS 11\r", "* INVALID CHANNEL *\r\n"},
        {"\x1bSx\r", "* INVALID CHANNEL *\r\n"},
        {"\x1b\r", ""},
        {"\x1bS2\x1bS1\r", "* CHANNEL 1 *\r\n* CZ1XXX *\r\n"}, // a new ESC replaces an unfinished command
        {"\x1bS\r", "* CHANNEL 1 *\r\n* CZ1XXX *\r\n"},        // no number: the selected channel
        {"\x1b"
         "C\r",
         "* INVALID CALL *\r\n"},
    };
    for (const Case& c : cases) {
        host.data(c.bytes);
        EXPECT_EQ(tnc.host_read_all(), c.answer) << c.bytes;
        EXPECT_EQ(tnc.selected_channel(), 1) << c.bytes;
    }

    // A host that goes away mid-command: what follows is data again.
    host.data("\x1bS");
    tnc.host_reset();
    host.data("2\r");
    EXPECT_EQ(tnc.selected_channel(), 1);
    EXPECT_EQ(s.take_output(), "2\r");
    EXPECT_EQ(tnc.host_read(), 0);
}

TEST_F(TncTest, ShutdownTellsThePeers) {
    auto own = std::make_unique<tncemu::Tnc>();
    ScriptedStation s(*own, "CZ1XXX");
    ASSERT_TRUE(s.connect());
    own.reset();
    EXPECT_FALSE(s.is_connected());
}

TEST(ParseAddress, Forms) {
    struct Case {
        std::string text;
        bool ok;
        std::string call, ssid;
        std::vector<std::string> path;
    } cases[] = {
        {"CZ1XXX", true, "CZ1XXX", "", {}},
        {"  cz1xxx-7  ", true, "CZ1XXX", "7", {}},
        {"CZ1XXX-05 via CZ1YYY-00", true, "CZ1XXX", "5", {"CZ1YYY"}}, // as a TNC shows them
        {"CZ1XXX-0", true, "CZ1XXX", "", {}},
        {"CZ1XXX via CZ1YYY", true, "CZ1XXX", "", {"CZ1YYY"}},
        {"CZ1XXX VIA cz1yyy-3 CZ1ZZZ", true, "CZ1XXX", "", {"CZ1YYY-3", "CZ1ZZZ"}},
        {"CZ1XXX CZ1YYY CZ1ZZZ", true, "CZ1XXX", "", {"CZ1YYY", "CZ1ZZZ"}},
        {"INFO", true, "INFO", "", {}},
        {"", false, "", "", {}},
        {"via", true, "VIA", "", {}},
        {"CZ1XXX-16", false, "", "", {}},
        {"CZ1XXX-", false, "", "", {}},
        {"CZ1XXX-5x", false, "", "", {}},
        {"ABCDEFGHIJ", false, "", "", {}},
        {"CZ1*XX", false, "", "", {}},
        {"CZ1XXX via bad*node", false, "", "", {}},
        {"C1 via N1 N2 N3 N4 N5 N6 N7 N8", true, "C1", "", {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8"}},
        {"C1 via N1 N2 N3 N4 N5 N6 N7 N8 N9", false, "", "", {}},
    };
    for (const Case& c : cases) {
        tncemu::Address address;
        ASSERT_EQ(tncemu::parse_address(c.text, &address), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(address.call, c.call) << c.text;
        EXPECT_EQ(address.ssid, c.ssid) << c.text;
        EXPECT_EQ(address.path, c.path) << c.text;
    }
}

} // namespace

namespace {

TEST_F(TncTest, AnUnansweredCallFailsAfterTheDelayItWasGiven) {
    std::chrono::milliseconds now{0};
    tnc.set_clock([&now] { return now; });
    tnc.set_link_failure_delay(std::chrono::seconds(30));
    ScriptedStation& user = station("CZ1XXX");

    EXPECT_EQ(select_and_take(5), "");
    EXPECT_EQ(answer_to("C CZ1UNK CZ1NOD"), "");
    host.data("held and lost\r");
    // The channel is taken meanwhile: incoming links go elsewhere.
    ASSERT_TRUE(user.connect());
    EXPECT_EQ(user.channel(), 1);
    now = std::chrono::milliseconds(29999);
    EXPECT_EQ(answer_to("S5"), "* CHANNEL 5 *\r\n* CZ1UNK via CZ1NOD *\r\n");
    now = std::chrono::seconds(30);
    EXPECT_EQ(answer_to("S5"), "* CHANNEL 5 *\r\n* CHANNEL NOT CONNECTED *\r\n* (5) LINK FAILURE with CZ1UNK *\r\n");

    // A disconnect ends the call before it fails.
    EXPECT_EQ(answer_to("C CZ1UNK"), "");
    EXPECT_EQ(answer_to("D"), "* (5) DISCONNECTED fm CZ1UNK *\r\n");
    now = std::chrono::seconds(90);
    EXPECT_EQ(answer_to("S5"), "* CHANNEL 5 *\r\n* CHANNEL NOT CONNECTED *\r\n");
}

} // namespace
