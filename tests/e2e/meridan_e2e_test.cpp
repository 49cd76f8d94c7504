// The built meridan against the tncemu program, started and stopped as a user would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

namespace {

// A radio user over telnet: gives the call, waits for the connect text.
void log_in(e2e::Client& user, int users_port, const std::string& call) {
    ASSERT_TRUE(user.connect_to(users_port, 10));
    user.send(call + "\r\n");
    ASSERT_TRUE(user.read_until("\"Quit\" konec", 10)) << user.received();
}

// The prompt's line end may come apart from the prompt (a frame or a read
// of its own): an answer is read up to the end of its prompt line, so that
// nothing of it is left to be read as part of the next.
const char* const prompt_line = "\r\n->\r\n";

void expect_answered(e2e::Client& user, e2e::Process& station) {
    user.send("echo ping pong\r\n");
    EXPECT_TRUE(user.read_until("ping pong", 10)) << user.received() << "\nstation:\n" << station.output();
    EXPECT_TRUE(user.read_until(prompt_line, 10)) << user.received();
}

// The station lists the users as it parsed the TNC's status lines.
void expect_listed(e2e::Client& user, const std::string& listing) {
    user.received().clear();
    user.send("users\r\n");
    EXPECT_TRUE(user.read_until(prompt_line, 10)) << user.received();
    EXPECT_EQ(user.received(), "Uzivatele, Benutzer, users CZ0MER:\r\n" + listing + "\r\n\r\n->\r\n");
}

// Selection answers are read with the echo off, so one on the local screen
// was read out of step with the commands, as another command's answer.
void expect_orderly_end(e2e::Process& station, const std::string& dir) {
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(2), 0) << station.output();
    EXPECT_EQ(station.output().find("* CHANNEL"), std::string::npos) << station.output();
    EXPECT_NE(station.output().find("Program bude ukoncen"), std::string::npos);
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/FLEXNET/meridan.dat").c_str(), &st), 0) << "no data saved";
}

// The station on the TNC link `link`: a user who logs in by `call` is
// answered and listed, and SIGTERM ends the station in order.
void expect_served_over(const std::string& link, int users_port, const std::string& call, const std::string& listing) {
    const std::string dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", link}, dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    e2e::Client user;
    log_in(user, users_port, call);
    expect_answered(user, station);
    expect_listed(user, listing);
    expect_orderly_end(station, dir);
}

TEST(MeridanEndToEnd, OverTcpAUserIsAnsweredAndSigtermEndsIt) {
    const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    expect_served_over("tcp:127.0.0.1:" + std::to_string(tnc.tnc_port), tnc.users_port, "CZ1XXX-5",
                       "1) CZ1XXX-5 (ty, du, you)");
}

TEST(MeridanEndToEnd, OverAPtyAsASerialTnc) {
    const std::string tnc_dir = e2e::make_temp_dir();
    const std::string pty = tnc_dir + "/tnc";
    const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", pty}, tnc_dir);
    ASSERT_GT(tnc.users_port, 0) << tnc.process->output();
    expect_served_over(pty + ":19200", tnc.users_port, "CZ1YYY via CZ1NOD", "1) CZ1YYY via CZ1NOD (ty, du, you)");
}

TEST(MeridanEndToEnd, InHostModeOverTcp) {
    const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    expect_served_over("hostmode:tcp:127.0.0.1:" + std::to_string(tnc.tnc_port), tnc.users_port, "CZ1XXX-5",
                       "1) CZ1XXX-5 (ty, du, you)");
}

// A TNC without the extended poll, on a serial line.
TEST(MeridanEndToEnd, InHostModeOverAPty) {
    const std::string tnc_dir = e2e::make_temp_dir();
    const std::string pty = tnc_dir + "/tnc";
    const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", pty, "--no-extended-poll"}, tnc_dir);
    ASSERT_GT(tnc.users_port, 0) << tnc.process->output();
    expect_served_over("hostmode:" + pty + ":19200", tnc.users_port, "CZ1YYY via CZ1NOD",
                       "1) CZ1YYY via CZ1NOD (ty, du, you)");
}

// A soft TNC's AGW interface; the user's path comes from the raw connect frame.
TEST(MeridanEndToEnd, OverAgw) {
    const e2e::Emulator tnc =
        e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0", "--agw"}, e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    expect_served_over("agw:127.0.0.1:" + std::to_string(tnc.tnc_port), tnc.users_port, "CZ1YYY-7 via CZ1NOD CZ2NOD",
                       "1) CZ1YYY-7 via CZ1NOD CZ2NOD (ty, du, you)");
}

// A KISS TNC: the station runs its own AX.25 data link against the emulated
// stations' own, through the user's node path and back; the path is shown as
// over AGW.
TEST(MeridanEndToEnd, OverKissWithTheStationsOwnDataLink) {
    const e2e::Emulator tnc =
        e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0", "--kiss", "--kiss-call", "CZ0MER"},
                          e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    expect_served_over("kiss:tcp:127.0.0.1:" + std::to_string(tnc.tnc_port), tnc.users_port,
                       "CZ1YYY-7 via CZ1NOD CZ2NOD", "1) CZ1YYY-7 via CZ1NOD CZ2NOD (ty, du, you)");
}

TEST(MeridanEndToEnd, BuiltInEmulatorServesTelnetUsers) {
    const std::string dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", "emulator:0"}, dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    const int users_port = e2e::emulator_users_port(station);
    ASSERT_GT(users_port, 0) << station.output();
    e2e::Client user;
    log_in(user, users_port, "CZ1ZZZ");
    expect_answered(user, station);
    user.send("quit\r\n");
    EXPECT_TRUE(user.closed_by_peer(10));
    expect_orderly_end(station, dir);
}

TEST(MeridanEndToEnd, EachStopSignalEndsItWhileTheTncIsSilent) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (const std::string kind : {"tcp:", "hostmode:tcp:", "agw:", "kiss:tcp:"}) {
            const std::string dir = e2e::station_dir();
            int port = 0;
            const int silent = e2e::listen_silently(&port);
            e2e::Process station({MERIDAN_BIN, "--tnc", kind + "127.0.0.1:" + std::to_string(port)}, dir);
            ASSERT_TRUE(station.wait_output("Inicializace TNC", 10)) << station.output();
            station.signal(sig);
            EXPECT_EQ(station.wait_exit(2), 0) << kind << " signal " << sig << "\n" << station.output();
            EXPECT_NE(station.output().find("Program bude ukoncen"), std::string::npos);
            ::close(silent);
        }
    }
}

// The answer to a challenge line "CZ0MER p1 p2 p3 p4 p5" for the password.
std::string challenge_answer(const std::string& received, const std::string& password) {
    const size_t at = received.rfind("CZ0MER ");
    std::istringstream positions(received.substr(at + 7));
    std::string answer;
    for (int k = 0, p = 0; k < 5 && positions >> p; ++k) answer += password.at(static_cast<size_t>(p - 1));
    return answer;
}

TEST(MeridanEndToEnd, SysopSavesTheDataFileAndARestartRestoresIt) {
    const std::string dir = e2e::station_dir();
    const std::string data = dir + "/FLEXNET/meridan.dat";
    {
        // Sixty station minutes a second: the minute counter moves while we work.
        e2e::Process station({MERIDAN_BIN, "--tnc", "emulator:0", "--clock-start", "2026-03-04 10:00:00",
                              "--clock-rate", "60"},
                             dir);
        ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
        const int users_port = e2e::emulator_users_port(station);
        ASSERT_GT(users_port, 0) << station.output();
        e2e::Client sysop;
        log_in(sysop, users_port, "CZ1SYS");
        sysop.send("sys\r\n");
        ASSERT_TRUE(sysop.read_until("?->", 10)) << sysop.received();
        const std::string answer = challenge_answer(sysop.received(), "ABCDEFGHIJKLMNOP");
        sysop.received().clear();
        sysop.send("sys x" + answer + "y\r\n");
        ASSERT_TRUE(sysop.read_until("Rezim sysop povolen\r\n\r\nS->", 10)) << sysop.received();
        sysop.received().clear();
        sysop.send("ul\r\n");
        ASSERT_TRUE(sysop.read_until("Ulozeni dat: 0\r\n\r\nS->", 10)) << sysop.received();

        const std::string saved = e2e::read_file(data);
        EXPECT_EQ(saved.substr(0, 26), "0 0:0 0 0:0\r\n0 0 2 54 12\r\n");
        EXPECT_EQ(saved.substr(saved.size() - 7), "123\r\n\r\n");
        EXPECT_EQ(saved.find("ABCDEFGHIJKLMNOP"), std::string::npos);
        ASSERT_TRUE(station.wait_output(" 10:03 ", 10)) << station.output();
        station.signal(SIGTERM);
        ASSERT_EQ(station.wait_exit(2), 0) << station.output();
    }
    unsigned id = 0;
    unsigned long minutes_before = 0, minutes_after = 0;
    ASSERT_EQ(std::sscanf(e2e::read_file(data).c_str(), "%*[^\n]\n%*[^\n]\n6:30 %u %lu", &id, &minutes_before), 2);
    EXPECT_GE(minutes_before, 3u);

    e2e::Process again({MERIDAN_BIN, "--tnc", "emulator:0"}, dir);
    ASSERT_TRUE(again.wait_output("Hlavni program, konec Alt-X", 10)) << again.output();
    again.signal(SIGTERM);
    ASSERT_EQ(again.wait_exit(2), 0) << again.output();
    ASSERT_EQ(std::sscanf(e2e::read_file(data).c_str(), "%*[^\n]\n%*[^\n]\n6:30 %u %lu", &id, &minutes_after), 2);
    EXPECT_GE(minutes_after, minutes_before); // the count goes on from the saved value
    EXPECT_LE(minutes_after, minutes_before + 1);
}

// Reads the pty's master until the byte arrives; false at the deadline.
bool wait_for_byte(int master, char wanted, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 20) == 1 && ::read(master, &c, 1) == 1 && c == wanted) return true;
    }
    return false;
}

// The sensor on a pty the test plays, the backup drive in a directory of
// its own: the first reading is shown and saved, and a file that appears
// in C:\FLEXNET is copied to A:.
TEST(MeridanEndToEnd, SensorOnASerialLineAndWatchedFilesOnTheBackupDrive) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string dir = e2e::station_dir(std::string(e2e::station_ini) + "CidloCOM 3F8\nHlidaniSouboru 1\n");
    const std::string backup = e2e::make_temp_dir();
    ::mkdir((backup + "/FLEXNET").c_str(), 0755);
    e2e::Process station({MERIDAN_BIN, "--tnc", "emulator:0", "--com", std::string("3F8=") + name, "--drive",
                          "A=" + backup},
                         dir);
    ASSERT_TRUE(wait_for_byte(master, 's', 10)) << station.output();
    const char answer[] = {0x00, 0x31, 0x6B}; // 12651: 20.0 degrees
    ASSERT_EQ(::write(master, answer, sizeof answer), 3);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    const int users_port = e2e::emulator_users_port(station);
    ASSERT_GT(users_port, 0) << station.output();

    e2e::Client user;
    log_in(user, users_port, "CZ1XXX");
    user.received().clear();
    user.send("tep ?\r\n");
    ASSERT_TRUE(user.read_until("->", 10)) << user.received();
    EXPECT_NE(user.received().find("Teplota venku 20.0'C v "), std::string::npos) << user.received();
    EXPECT_NE(user.received().find(" (12651)\r\nmax 20.0'C v "), std::string::npos) << user.received();

    e2e::write_file(dir + "/FLEXNET/B.FPR", "parameters");
    bool copied = false;
    for (int i = 0; i < 200 && !copied; ++i) {
        copied = e2e::read_file(backup + "/FLEXNET/B.FPR") == "parameters";
        if (!copied) ::poll(nullptr, 0, 50);
    }
    EXPECT_TRUE(copied) << station.output();

    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(5), 0) << station.output();
    EXPECT_EQ(e2e::read_file(dir + "/FLEXNET/meridan.dat").substr(0, 6), "12651 ");
    ::close(master);
    ::close(slave);
}

// A mail queued in the data file goes out at the first new minute through
// the emulated box, which writes it to its mail directory; the saved queue
// is empty after it.
void expect_queued_mail_delivered(std::vector<std::string> station_args, const std::string& mail_dir) {
    const std::string dir = e2e::station_dir(std::string(e2e::station_ini) +
                                             "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Path CZ0NOD\n"
                                             "Conn1Password EXAMPLE-BOX-PASSWORD\n");
    e2e::write_file(dir + "/FLEXNET/meridan.dat",
                    "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n"
                    "214\r\nCZ1XXX\r\necho Dobry den\r\n123\r\n\r\n");
    station_args.insert(station_args.begin(), MERIDAN_BIN);
    station_args.insert(station_args.end(), {"--clock-start", "2026-11-04 09:04:58"});
    e2e::Process station(station_args, dir);
    const std::string mail = mail_dir + "/mail-0001.txt";
    e2e::wait_until([&] { return !e2e::read_file(mail).empty(); }, 10);
    EXPECT_EQ(e2e::read_file(mail).rfind("s CZ1XXX ECHO CZ0MER\nDobry den\n<CZ0BOX #1 ", 0), 0u) << station.output();
    EXPECT_NE(e2e::read_file(mail).find(" 4.11. 9:05:"), std::string::npos);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 1));
    // The box has the mail before the station has its prompt and removes
    // the mail from the queue; the link's end comes after that.
    EXPECT_TRUE(station.wait_output("* (10) DISCONNECTED fm CZ0BOX *", 10)) << station.output();
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(2), 0) << station.output();
    EXPECT_EQ(e2e::read_file(dir + "/FLEXNET/meridan.dat").find("214"), std::string::npos);
}

// Over terminal mode, and over AGW and KISS, where the box is called through
// its node.
TEST(MeridanEndToEnd, AQueuedMailIsDeliveredToTheBoxOfTncemu) {
    for (const std::string kind : {"tcp:", "agw:", "kiss:tcp:"}) {
        SCOPED_TRACE(kind);
        const std::string mail_dir = e2e::make_temp_dir();
        std::vector<std::string> tncemu_args = {"--tnc-listen",   "127.0.0.1:0",          "--box",          "CZ0BOX",
                                                "--box-password", "EXAMPLE-BOX-PASSWORD", "--box-mail-dir", mail_dir};
        if (kind == "agw:") tncemu_args.push_back("--agw");
        if (kind == "kiss:tcp:") tncemu_args.insert(tncemu_args.end(), {"--kiss", "--kiss-call", "CZ0MER"});
        const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, tncemu_args, e2e::make_temp_dir());
        ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
        expect_queued_mail_delivered({"--tnc", kind + "127.0.0.1:" + std::to_string(tnc.tnc_port)}, mail_dir);
    }
}

TEST(MeridanEndToEnd, AQueuedMailIsDeliveredToTheBoxOfTheBuiltInEmulator) {
    const std::string mail_dir = e2e::make_temp_dir();
    expect_queued_mail_delivered({"--tnc", "emulator:0", "--emulator-box", "CZ0BOX=EXAMPLE-BOX-PASSWORD",
                                  "--emulator-box-mail", mail_dir},
                                 mail_dir);
}

// The TNC goes silent in the middle of the box dialogue: a relay between
// station and TNC stops carrying anything once the station has asked for
// the box. The station waits for the TNC without a time limit, but SIGTERM
// still ends it in order, with the mail still queued in the saved file.
TEST(MeridanEndToEnd, ATncSilentDuringTheBoxDialogueDoesNotHoldTheStation) {
    const e2e::Emulator tnc =
        e2e::start_tncemu(TNCEMU_BIN,
                          {"--tnc-listen", "127.0.0.1:0", "--box", "CZ0BOX", "--box-password", "EXAMPLE-BOX-PASSWORD"},
                          e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    int port = 0;
    const int listener = e2e::listen_silently(&port);
    std::atomic<bool> done{false}, silent{false};
    std::thread relay([&] {
        const int station_fd = ::accept(listener, nullptr, nullptr);
        const int tnc_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(tnc.tnc_port));
        if (station_fd < 0 || ::connect(tnc_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        std::string from_station;
        while (!done) {
            pollfd fds[2] = {{station_fd, POLLIN, 0}, {tnc_fd, POLLIN, 0}};
            if (::poll(fds, 2, 10) <= 0) continue;
            char buf[4096];
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                    break;
                }
                if (i == 0 && !silent) {
                    from_station.append(buf, static_cast<size_t>(n));
                    // The whole connect command has gone out: the station waits for its answer.
                    const size_t call = from_station.find(
                        "\x1b"
                        "C CZ0BOX");
                    silent = call != std::string::npos && from_station.find('\r', call) != std::string::npos;
                    (void)!::write(tnc_fd, buf, static_cast<size_t>(n));
                } else if (i == 1 && !silent) {
                    (void)!::write(station_fd, buf, static_cast<size_t>(n));
                }
            }
        }
        ::close(station_fd);
        ::close(tnc_fd);
    });
    const std::string dir = e2e::station_dir(std::string(e2e::station_ini) +
                                             "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Path CZ0NOD\n"
                                             "Conn1Password EXAMPLE-BOX-PASSWORD\n");
    e2e::write_file(dir + "/FLEXNET/meridan.dat",
                    "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n"
                    "214\r\nCZ1XXX\r\necho Dobry den\r\n123\r\n\r\n");
    e2e::Process station({MERIDAN_BIN, "--tnc", "tcp:127.0.0.1:" + std::to_string(port), "--clock-start",
                          "2026-11-04 09:04:58"},
                         dir);
    ASSERT_TRUE(e2e::wait_until([&] { return silent.load(); }, 10)) << station.output();
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(2), 0) << station.output();
    EXPECT_NE(e2e::read_file(dir + "/FLEXNET/meridan.dat").find("214\r\nCZ1XXX\r\necho Dobry den\r\n"),
              std::string::npos);
    done = true;
    relay.join();
    ::close(listener);
}

// The serial TNC goes away (its device with it) and comes back on the same
// path: the station reopens the line and serves users again. (This TNC comes
// back without the settings the station made at its start, such as the
// connect text, so the user is not greeted.)
TEST(MeridanEndToEnd, ASerialTncThatComesBackIsServedAgain) {
    const std::string tnc_dir = e2e::make_temp_dir();
    const std::string pty = tnc_dir + "/tnc";
    auto tnc = std::make_unique<e2e::Emulator>(e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", pty}, tnc_dir));
    ASSERT_GT(tnc->users_port, 0) << tnc->process->output();
    const std::string dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", pty + ":19200"}, dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    {
        e2e::Client user;
        log_in(user, tnc->users_port, "CZ1XXX");
        expect_answered(user, station);
    }
    tnc->process->signal(SIGTERM);
    ASSERT_EQ(tnc->process->wait_exit(5), 0);
    ASSERT_TRUE(station.wait_output("TNC link lost", 10)) << station.output();

    tnc = std::make_unique<e2e::Emulator>(e2e::start_tncemu(TNCEMU_BIN, {"--tnc-pty", pty}, tnc_dir));
    ASSERT_GT(tnc->users_port, 0) << tnc->process->output();
    e2e::Client user;
    ASSERT_TRUE(user.connect_to(tnc->users_port, 10));
    user.send("CZ1YYY\r\n");
    expect_answered(user, station);
    expect_orderly_end(station, dir);
}

// The packaged layout: the configuration outside the station directory,
// which starts empty and gets the data file; the configuration is left as it was.
TEST(MeridanEndToEnd, ConfigurationGivenByPathOutsideTheStationDirectory) {
    const std::string config_dir = e2e::make_temp_dir();
    const std::string config = config_dir + "/meridan.ini";
    e2e::write_file(config, e2e::station_ini);
    const std::string dir = e2e::make_temp_dir();
    ::mkdir((dir + "/FLEXNET").c_str(), 0755);
    const e2e::Emulator tnc = e2e::start_tncemu(TNCEMU_BIN, {"--tnc-listen", "127.0.0.1:0"}, e2e::make_temp_dir());
    ASSERT_GT(tnc.tnc_port, 0) << tnc.process->output();
    e2e::Process station({MERIDAN_BIN, "--config", config, "--tnc", "tcp:127.0.0.1:" + std::to_string(tnc.tnc_port)},
                         dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    e2e::Client user;
    log_in(user, tnc.users_port, "CZ1XXX");
    expect_answered(user, station);
    expect_orderly_end(station, dir);
    EXPECT_EQ(e2e::read_file(config), e2e::station_ini);

    e2e::Process missing({MERIDAN_BIN, "--config", config_dir + "/none.ini"}, dir);
    EXPECT_EQ(missing.wait_exit(10), 2);
    EXPECT_NE(missing.output().find("none.ini is not a file"), std::string::npos) << missing.output();
}

// Both programs name the same version; a bad option is status 2 for both.
TEST(MeridanEndToEnd, VersionsAgreeAndBadOptionsEndWith2) {
    const std::string dir = e2e::make_temp_dir();
    std::string versions[2];
    int i = 0;
    for (const char* program : {MERIDAN_BIN, TNCEMU_BIN}) {
        e2e::Process version({program, "--version"}, dir);
        EXPECT_EQ(version.wait_exit(10), 0) << program;
        const std::string out = version.output();
        versions[i++] = out.substr(out.find(' ') + 1);
        e2e::Process bad({program, "--no-such-option"}, dir);
        EXPECT_EQ(bad.wait_exit(10), 2) << program;
    }
    EXPECT_EQ(versions[0], versions[1]);
    EXPECT_GT(versions[0].size(), 2u);
}

TEST(MeridanEndToEnd, BadConfigurationEndsWith120) {
    const std::string dir = e2e::station_dir("MyCall CZ0MER\nMyPwd short\nSecretCall CZ0SEC\n");
    const e2e::RefusingPort nobody;
    e2e::Process station({MERIDAN_BIN, "--tnc", "tcp:127.0.0.1:" + std::to_string(nobody.port())}, dir);
    EXPECT_EQ(station.wait_exit(10), 120);
    EXPECT_NE(station.output().find("- heslo \"MYPWD\" musi mit alespon 12 znaku\n"), std::string::npos)
        << station.output();
}

TEST(MeridanEndToEnd, UnreachableTncEndsWith200) {
    for (const std::string kind : {"tcp:", "agw:", "kiss:tcp:"}) {
        const std::string dir = e2e::station_dir();
        const e2e::RefusingPort nobody;
        e2e::Process station({MERIDAN_BIN, "--tnc", kind + "127.0.0.1:" + std::to_string(nobody.port())}, dir);
        EXPECT_EQ(station.wait_exit(10), 200) << kind;
        EXPECT_NE(station.output().find("- ovladac TNC neni v pameti\n"), std::string::npos) << station.output();
    }
}

} // namespace
