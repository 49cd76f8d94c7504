// The station in-process on the fake back end, as a radio user sees it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "tncemu/tnc.h"

namespace station_test {

// A working configuration (MyCall CZ0MER, MyPwd ABCDEFGHIJKLMNOP, SecretCall
// CZ0SEC, Node1Call CZ0NOD).
std::string default_ini();
// Writes C:\FLEXNET\meridan.ini on the fake drive.
void write_ini(const std::string& text);
// Reads a file of the fake drive C: ("FLEXNET/meridan.dat"); empty if missing.
std::string read_drive_file(const std::string& relative);
void write_drive_file(const std::string& relative, const std::string& bytes);

// The prompts that close every answer, by the channel's rights.
inline const std::string user_prompt = "\r->\r";
inline const std::string challenge_prompt = "\r?->\r";
inline const std::string sysop_prompt = "\rS->\r";

// One line typed and the answer it must get.
struct Exchange {
    std::string line;
    std::string reply;
};

// The sysop right for the station s, as a granted login leaves it (for the
// tests that are not about the login), and back to an ordinary user's.
void grant_sysop(const tncemu::ScriptedStation& s);
void revoke_sysop(const tncemu::ScriptedStation& s);

class StationTest : public ::testing::Test {
protected:
    void SetUp() override;    // fake::reset, station_reset, write default_ini
    void TearDown() override; // closes stations

    // station_startup(); expects 0 unless told otherwise.
    int start();
    // main_loop_pass() n times.
    void passes(int n = 1);
    // A station connected on the next free user channel ("CZ1XXX-5 via CZ1YYY").
    tncemu::ScriptedStation& connect(const std::string& link_text);
    // connect(link_text), start(), and the start-up's output taken away.
    tncemu::ScriptedStation& start_with_user(const std::string& link_text);
    // Sends the line and runs passes until the station's answer ends with a
    // prompt ("->", "?->" or "S->" followed by CR), at most a bounded number
    // of passes; returns the whole answer.
    std::string command(tncemu::ScriptedStation& s, const std::string& line);
    // command(), with the answer's closing prompt checked and cut off.
    std::string reply(tncemu::ScriptedStation& s, const std::string& line, const std::string& prompt);
    // Each exchange's line, and its reply before that prompt.
    void dialogue(tncemu::ScriptedStation& s, const std::vector<Exchange>& exchanges, const std::string& prompt);
    // Moves the fake clock to the next minute and runs one pass (the minute duties).
    void next_minute();
    // station_shutdown(); returns the exit code.
    int shutdown();

    std::vector<std::unique_ptr<tncemu::ScriptedStation>> stations_;
};

} // namespace station_test
