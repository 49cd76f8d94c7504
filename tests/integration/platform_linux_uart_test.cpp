/*
 * These tests drive the UART's registers with port reads and writes and look at what comes out on
 * a pseudo terminal. The fixture maps the port onto the slave side, so a test plays the far end
 * through the master and reads line settings through its own slave descriptor. Divisor and line
 * control are written first, then bytes are exchanged, with the line status polled before each
 * received byte is taken. The hang-up test also counts open descriptors and captured error lines,
 * since the registers alone do not show that the device was closed.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/linux/empty_poll_count.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/uart.h"
#include "platform/platform.h"
#include "tests/support/platform_linux_test_support.h"

using platform_linux_test::Pty;
using platform_linux_test::wait_until;

namespace {

constexpr uint16_t base = 0x3F8;
// The first two addresses have two meanings: while bit 7 of lcr is set they hold the low and high
// byte of the divisor, otherwise the data byte and the interrupt enable bits.
constexpr uint16_t data = base, ier = base + 1, lcr = base + 3, mcr = base + 4, lsr = base + 5, scratch = base + 7;

// The UART at 3F8 on the slave of a fresh pty.
class UartOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty_.master, 0);
        std::string error;
        ASSERT_TRUE(linux_platform::uart_map(base, pty_.path, &error)) << error;
    }

    // The order matters: 0x80 opens the divisor latch, so the next two writes land in the divisor,
    // and the last write closes it unless line_control has bit 7 set. A divisor of 0x1234 goes out
    // as 0x34, then 0x12.
    static void program(uint16_t divisor, uint8_t line_control) {
        pf_port_write(lcr, 0x80);
        pf_port_write(data, divisor & 0xFF);
        pf_port_write(ier, divisor >> 8);
        pf_port_write(lcr, line_control);
    }

    // Terminal settings belong to the device and not to a descriptor, so the test's own slave
    // descriptor shows what the UART set through another one.
    termios slave_mode() const {
        termios t{};
        tcgetattr(pty_.slave, &t);
        return t;
    }

    Pty pty_;
};

// How many descriptors of this process are open on the device that fd is open on.
int open_on_device_of(int fd) {
    struct stat device {};
    if (fstat(fd, &device) != 0) return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat s {};
        // The listing holds other files too, among them the directory being read, so only
        // character devices with the same device number count. The pty's master has a different
        // number and is left out.
        if (fstat(std::stoi(entry.path().filename().string()), &s) == 0 && S_ISCHR(s.st_mode) &&
            s.st_rdev == device.st_rdev)
            ++count;
    }
    return count;
}

} // namespace

// The rate is 115200 divided by the divisor, here 115200 / 6 = 19200. Line control 0x03 means 8
// data bits, no parity and one stop bit, and closes the latch.
TEST_F(UartOnPty, SensorSetUpGives19200BitsPerSecond8N1) {
    pf_port_write(lcr, 0x80);
    pf_port_write(data, 0x06);
    pf_port_write(ier, 0x00);
    pf_port_write(lcr, 0x03);
    pf_port_write(ier, 0x00);
    pf_port_write(mcr, 0x00);
    const termios t = slave_mode();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO)) << "the device is raw";
    EXPECT_FALSE(t.c_oflag & OPOST) << "the device is raw";
}

// A pty keeps the rate and the stop bits it is given (it forces 8 bits
// without parity), so those are what can be seen on the device.
TEST_F(UartOnPty, ClosingTheDivisorLatchProgramsTheDevice) {
    // Divisors 12, 1 and 0x60 (96) give 9600, 115200 and 1200. Bit 2 of line control asks for the
    // second stop bit, so 0x07 differs from 0x03 in that alone.
    struct Case {
        uint16_t divisor;
        uint8_t line_control;
        speed_t speed;
        bool two_stop_bits;
    } cases[] = {{12, 0x03, B9600, false}, {1, 0x07, B115200, true}, {0x60, 0x03, B1200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        program(c.divisor, c.line_control);
        const termios t = slave_mode();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.two_stop_bits);
        EXPECT_EQ(pf_port_read(lcr), c.line_control);
    }
    // While the latch is open nothing changes on the device.
    pf_port_write(lcr, 0x80);
    pf_port_write(data, 6);
    pf_port_write(ier, 0);
    const termios open_latch = slave_mode();
    // The last case left 1200 on the device; 19200 here would mean that divisor 6 was applied
    // before the latch closed.
    EXPECT_EQ(cfgetospeed(&open_latch), B1200);
}

TEST_F(UartOnPty, ModemControlDropsDtrAndRtsWhereTheDeviceHasThem) {
    pf_port_write(mcr, 0x03);
    EXPECT_EQ(pf_port_read(mcr), 0x03);
    pf_port_write(mcr, 0x00);
    EXPECT_EQ(pf_port_read(mcr), 0x00);
    int lines = 0;
    // The register checks above hold on any pty, so the skip comes after them and drops only the
    // look at the device's lines.
    if (ioctl(pty_.slave, TIOCMGET, &lines) != 0) GTEST_SKIP() << "this pty has no modem lines";
    EXPECT_FALSE(lines & (TIOCM_DTR | TIOCM_RTS));
}

TEST_F(UartOnPty, BytesBothWaysThroughTheDataRegister) {
    program(6, 0x03);
    // Bits 5 and 6 of the line status report an empty transmitter, bit 0 a received byte that is
    // waiting.
    EXPECT_EQ(pf_port_read(lsr) & 0x60, 0x60) << "the transmitter takes a byte";
    EXPECT_EQ(pf_port_read(lsr) & 0x01, 0) << "nothing has arrived";
    pf_port_write(data, 's');
    pf_port_write(data, 0x00);
    // The length is given because the zero byte would otherwise end the string after one
    // character.
    EXPECT_EQ(pty_.read_master(2), std::string("s\0", 2));

    const char answer[] = {0x00, 0x31, static_cast<char>(0xD6)};
    ASSERT_EQ(write(pty_.master, answer, 3), 3);
    std::string got;
    ASSERT_TRUE(wait_until([&] {
        while (pf_port_read(lsr) & 0x01) got.push_back(static_cast<char>(pf_port_read(data)));
        return got.size() >= 3;
    }));
    EXPECT_EQ(got, std::string(answer, 3));
    EXPECT_EQ(pf_port_read(lsr) & 0x01, 0);
}

TEST_F(UartOnPty, DeviceThatHangsUpIsClosedAndThenSilent) {
    program(6, 0x03);
    ASSERT_EQ(write(pty_.master, "t", 1), 1);
    ASSERT_TRUE(wait_until([] { return (pf_port_read(lsr) & 0x01) != 0; }));
    EXPECT_EQ(pf_port_read(data), 't');
    ASSERT_EQ(open_on_device_of(pty_.slave), 2) << "the test's descriptor and the UART's";

    testing::internal::CaptureStderr();
    pty_.close_master(); // the far end hangs up
    // The status is 0x60 on an idle line as well, so it is the descriptor count falling from 2 to
    // 1 that proves the close.
    EXPECT_TRUE(wait_until([&] { return pf_port_read(lsr) == 0x60 && open_on_device_of(pty_.slave) == 1; }))
        << "the UART closes the device";
    // Well past the point where a waiting line would start to wait.
    int not_silent = 0;
    for (unsigned i = 0; i < 2 * linux_platform::EmptyPollCount::patience; ++i) {
        if (pf_port_read(lsr) != 0x60) ++not_silent;
    }
    EXPECT_EQ(not_silent, 0) << "nothing arrives, and a byte can always be sent";
    pf_port_write(data, 's'); // swallowed
    EXPECT_EQ(pf_port_read(data), 0);
    program(12, 0x03); // nothing left to program
    EXPECT_EQ(pf_port_read(lcr), 0x03);
    const std::string said = testing::internal::GetCapturedStderr();
    // One line in all: the reads, the swallowed byte and the programming after the hang-up must
    // not report it again.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("UART 3F8h"), std::string::npos) << said;
}

TEST_F(UartOnPty, RegistersReadBackAsProgrammed) {
    program(0x1234, 0x83); // the latch stays open
    EXPECT_EQ(pf_port_read(data), 0x34);
    EXPECT_EQ(pf_port_read(ier), 0x12);
    pf_port_write(lcr, 0x03);
    // With the latch closed this address is the interrupt enable register again, so 0x05 must read
    // back and not the divisor's 0x12.
    pf_port_write(ier, 0x05);
    EXPECT_EQ(pf_port_read(ier), 0x05);
    EXPECT_EQ(pf_port_read(base + 2) & 0x01, 0x01) << "no interrupt pending";
    pf_port_write(scratch, 0xA5);
    EXPECT_EQ(pf_port_read(scratch), 0xA5);
}
