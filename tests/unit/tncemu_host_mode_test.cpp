// tncemu's host mode at the byte level: the frames a host sends and the
// answer frames the TNC gives, as the host-mode guide lays them out.
#include <gtest/gtest.h>

#include <string>

#include "tncemu/host_mode.h"
#include "tncemu/tnc.h"

namespace {

using namespace std::string_literals;

// A host frame: channel, kind (0 information, 1 command), length - 1, bytes.
std::string frame(int channel, int kind, const std::string& bytes) {
    return std::string{static_cast<char>(channel), static_cast<char>(kind), static_cast<char>(bytes.size() - 1)} +
           bytes;
}

std::string ask(tncemu::HostSide& host, const std::string& bytes) {
    host.write(bytes);
    return host.read_all();
}

} // namespace

TEST(TncemuHostMode, FramesAndTheirAnswers) {
    tncemu::Tnc tnc;
    tncemu::HostSide host(tnc);
    tncemu::ScriptedStation user(tnc, "CZ1ABC-5 via CZ0NOD");
    EXPECT_EQ(ask(host, "\x11\x18\x1bJHOST1\r"), "") << "entering host mode is not answered";
    ASSERT_TRUE(host.in_host_mode());
    EXPECT_EQ(ask(host, frame(255, 1, "G")), "\xff\x01\x00"s) << "nothing waits";
    EXPECT_EQ(ask(host, frame(1, 1, "I CZ0MER")), "\x01\x00"s);
    EXPECT_EQ(ask(host, frame(1, 1, "I")),
              "\x01\x01"
              "CZ0MER\0"s);
    EXPECT_EQ(ask(host, frame(0, 1, "V")), "\x00\x01tncemu terminal-mode TNC emulator 1.0\0"s);
    EXPECT_EQ(ask(host, frame(0, 1, "Q")), "\x00\x02INVALID COMMAND\0"s);
    EXPECT_EQ(ask(host, frame(12, 1, "G")), "\x0c\x02INVALID CHANNEL NUMBER\0"s);
    EXPECT_EQ(ask(host, frame(3, 1, "D")),
              "\x03\x02"
              "CHANNEL NOT CONNECTED\0"s);

    ASSERT_TRUE(user.connect());
    user.send_line("hello");
    EXPECT_EQ(ask(host, frame(255, 1, "G")), "\xff\x01\x02\0"s) << "channel 1 has something";
    EXPECT_EQ(ask(host, frame(1, 1, "L")),
              "\x01\x01"
              "1 1 0 0 0 4\0"s);
    EXPECT_EQ(ask(host, frame(1, 1, "G0")), "\x01\x07\x05hello\r"s) << "information only, the line ends in CR";
    EXPECT_EQ(ask(host, frame(1, 1, "G")), "\x01\x03(1) CONNECTED to CZ1ABC-5 via CZ0NOD\0"s);
    EXPECT_EQ(ask(host, frame(1, 1, "G")), "\x01\x00"s);

    EXPECT_EQ(ask(host, frame(1, 0, "hi\x1b there\r")), "\x01\x00"s);
    EXPECT_EQ(user.take_output(), "hi\x1b there\r") << "an ESC in information is data";
    const std::string long_line(300, 'x');
    user.send(long_line);
    EXPECT_EQ(ask(host, frame(1, 1, "G")), "\x01\x07\xff"s + long_line.substr(0, 256));
    EXPECT_EQ(ask(host, frame(1, 1, "G")), "\x01\x07\x2b"s + long_line.substr(256));

    EXPECT_EQ(ask(host, frame(1, 1, "D")), "\x01\x00"s);
    EXPECT_EQ(ask(host, frame(1, 1, "G1")), "\x01\x03(1) DISCONNECTED fm CZ1ABC-5\0"s);
    EXPECT_FALSE(user.is_connected());

    // A host that goes away in the middle of a frame leaves the TNC in it.
    host.write(
        "\x01\x01\x05"
        "ab");
    host.reset();
    EXPECT_EQ(ask(host, "cde\x01"), "\x01\x02INVALID COMMAND\0"s);
    EXPECT_EQ(ask(host, frame(0, 1, "JHOST0")), "\x00\x00"s);
    EXPECT_FALSE(host.in_host_mode());
    EXPECT_EQ(ask(host, "\x1bV\r"), "* tncemu terminal-mode TNC emulator 1.0 *\r\n");
}

TEST(TncemuHostMode, WithoutTheExtendedPollChannel255IsRefused) {
    tncemu::Tnc tnc;
    tncemu::HostSide host(tnc, false);
    host.write("\x1bJHOST1\r");
    EXPECT_EQ(ask(host, frame(255, 1, "G")), "\xff\x02INVALID CHANNEL NUMBER\0"s);
    EXPECT_EQ(ask(host, frame(1, 1, "G")), "\x01\x00"s);
}
