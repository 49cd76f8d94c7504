// The built meridan on a KISS TNC: a pty is its serial line, and the test
// is the TNC on the master with an AX.25 radio user of its own behind it
// (tests/e2e/kiss_peer.h). The station runs the data link itself; the
// frames it puts on the line are checked as the air would take them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ax25/ax25_frame.h"
#include "ax25/kiss_framing.h"
#include "tests/e2e/kiss_peer.h"
#include "tests/e2e/process.h"
#include "tests/support/ax25_test_support.h"

namespace {

const std::string connect_text =
    "Meridan 1.0 servisni stanice, Dienststation, service station, \"Help\" pomoc, \"Quit\" konec\r";

// A pseudo-terminal: the station opens the slave by its path, the test is the TNC on the master.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

} // namespace

// A user connects over the air to the station on a serial KISS TNC: the
// KISS port's parameters come first, the user is sent the connect text, a
// short command and a long one (help, in several frames) are answered byte
// for byte as over the built-in emulator, and quit ends the link from the
// station's side. Every frame the station sent is well formed: from its
// call to the user (or to INFO via the node, as UI), commands and
// responses as AX.25 marks them, N(S) in step, PID F0.
TEST(KissEndToEnd, AUserOnASerialKissTnc) {
    const std::string help = e2e::answer_over_the_emulator(MERIDAN_BIN, "help");
    ASSERT_GT(help.size(), 400u) << "help, the long answer, over the emulator:\n" << help;

    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const std::string dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", "kiss:" + pty.path + ":9600", "--kiss-txdelay", "50", "--kiss-persist",
                          "255", "--kiss-txtail", "20", "--kiss-air-baud", "9600", "--ax25-t1-min", "3000"},
                         dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    e2e::KissPeer user(pty.master, {"CZ1USR"}, ax25::AirTiming{9600, 0, 0, 0});
    ASSERT_TRUE(user.serve_until([&] { return user.commands.size() >= 5; }, 5)) << "no KISS parameters";
    const std::string parameters = ax25::kiss::encode_parameters(0, ax25::kiss::PortParameters{5, 255, 10, 2, false});
    std::string sent_parameters;
    for (const auto& c : user.commands) sent_parameters += ax25::kiss::encode(c);
    EXPECT_EQ(sent_parameters, parameters);

    ASSERT_NE(user.connect("CZ0MER"), nullptr);
    ASSERT_TRUE(user.serve_until([&] { return user.data.size() >= connect_text.size(); }, 10)) << station.output();
    EXPECT_EQ(user.data, connect_text);

    const auto answered = [&](const std::string& line, const std::string& answer) {
        user.data.clear();
        ASSERT_TRUE(user.send("CZ0MER", line + "\r"));
        user.serve_until([&] { return user.data.size() >= answer.size(); }, 20);
        EXPECT_EQ(user.data, answer) << line;
    };
    answered("echo ping pong", "ping pong\r\r->\r");
    answered("help", help);

    size_t frames_before_quit = user.frames.size();
    user.data.clear();
    ASSERT_TRUE(user.send("CZ0MER", "quit\r"));
    EXPECT_TRUE(user.serve_until([&] { return user.link_to("CZ0MER") == nullptr; }, 20))
        << "the station did not end the link";
    ASSERT_FALSE(user.events.empty());
    EXPECT_EQ(user.events.back(), ax25::LinkEvent::Kind::disconnected);
    bool disc = false;
    for (size_t i = frames_before_quit; i < user.frames.size(); ++i)
        disc = disc || user.frames[i].type == ax25::Type::DISC;
    EXPECT_TRUE(disc) << "the link ended by the station's DISC";

    uint8_t next_ns = 0;
    size_t i_frames = 0, ui_frames = 0;
    for (const ax25::Frame& f : user.frames) {
        const std::string what = ax25::type_name(f.type);
        EXPECT_EQ(ax25::to_string(f.source), "CZ0MER") << what;
        if (f.type == ax25::Type::UI) {
            ++ui_frames;
            EXPECT_EQ(ax25::to_string(f.destination), "INFO");
            ASSERT_EQ(f.digipeaters.size(), 1u);
            EXPECT_EQ(ax25::to_string(f.digipeaters[0].call), "CZ0NOD");
            EXPECT_FALSE(f.digipeaters[0].repeated);
            EXPECT_EQ(f.role, ax25::Role::command);
            EXPECT_EQ(f.pid, ax25::pid_no_layer3);
            continue;
        }
        EXPECT_EQ(ax25::to_string(f.destination), "CZ1USR") << what;
        EXPECT_TRUE(f.digipeaters.empty()) << what;
        if (f.type == ax25::Type::I) {
            ++i_frames;
            ax25_test::expect_i_frame_in_step(f, &next_ns);
        } else if (f.role == ax25::Role::command) {
            // The station's own SABM, DISC and polls, each with P = 1.
            EXPECT_TRUE(f.poll_final) << what;
            EXPECT_TRUE(f.type == ax25::Type::SABM || f.type == ax25::Type::DISC || f.type == ax25::Type::RR) << what;
        } else {
            EXPECT_EQ(f.role, ax25::Role::response) << what;
            EXPECT_TRUE(f.type == ax25::Type::UA || f.type == ax25::Type::DM || f.type == ax25::Type::RR ||
                        f.type == ax25::Type::REJ)
                << what;
        }
    }
    EXPECT_GE(i_frames, 2u + help.size() / 256) << "the long answer in several frames";
    EXPECT_GE(ui_frames, 1u) << "the station's identification";
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(5), 0) << station.output();
}

// A KISS option out of its range is a usage error, named as given.
TEST(KissEndToEnd, AKissOptionOutOfRangeEndsWith2) {
    e2e::Process station({MERIDAN_BIN, "--tnc", "kiss:/dev/null", "--ax25-window=8"}, e2e::station_dir());
    EXPECT_EQ(station.wait_exit(5), 2) << station.output();
    EXPECT_NE(station.output().find("--ax25-window wants a number from 1 to 7, got '8'"), std::string::npos)
        << station.output();
}
