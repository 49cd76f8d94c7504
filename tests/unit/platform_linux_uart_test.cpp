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
#include "tests/unit/platform_linux_test_support.h"

using platform_linux_test::Pty;
using platform_linux_test::wait_until;

namespace {

constexpr uint16_t base = 0x3F8;
constexpr uint16_t data = base, ier = base + 1, lcr = base + 3, mcr = base + 4, lsr = base + 5, scratch = base + 7;

// The UART at 3F8 on the slave of a fresh pty.
class UartOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty_.master, 0);
        std::string error;
        ASSERT_TRUE(linux_platform::uart_map(base, pty_.path, &error)) << error;
    }

    static void program(uint16_t divisor, uint8_t line_control) {
        pf_port_write(lcr, 0x80);
        pf_port_write(data, divisor & 0xFF);
        pf_port_write(ier, divisor >> 8);
        pf_port_write(lcr, line_control);
    }

    termios slave_mode() const {
        termios t{};
        tcgetattr(pty_.slave, &t);
        return t;
    }

    Pty pty_;
};

// How many descriptors of this process are open on the device that fd is open on.
int open_on_device_of(int fd) {
    struct stat device{};
    if (fstat(fd, &device) != 0) return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat s{};
        if (fstat(std::stoi(entry.path().filename().string()), &s) == 0 && S_ISCHR(s.st_mode) &&
            s.st_rdev == device.st_rdev)
            ++count;
    }
    return count;
}

} // namespace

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

TEST(UartLineFormat, FollowsLineControlAndDivisor) {
    struct Case {
        uint8_t line_control;
        uint16_t divisor;
        unsigned baud;
        int data_bits;
        char parity;
        int stop_bits;
    } cases[] = {
        {0x03, 6, 19200, 8, 'N', 1},
        {0x1A, 12, 9600, 7, 'E', 1},
        {0x07, 1, 115200, 8, 'N', 2},
        {0x0B, 3, 38400, 8, 'O', 1},
        {0x2B, 6, 19200, 8, 'M', 1}, // stick parity, odd select: always 1
        {0x3B, 6, 19200, 8, 'S', 1}, // stick parity, even select: always 0
        {0x00, 96, 1200, 5, 'N', 1},
        {0x05, 384, 300, 6, 'N', 2}, // a divisor above 255
        {0x83, 7, 19200, 8, 'N', 1}, // 16457 bit/s: the nearest standard rate; DLAB is no format bit
        {0x03, 0, 4800, 8, 'N', 1},  // no divisor programmed: the rate stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LCR " << int(c.line_control) << " divisor " << c.divisor);
        const auto f = linux_platform::uart_line_format(c.line_control, c.divisor, 4800);
        EXPECT_EQ(f.baud, c.baud);
        EXPECT_EQ(f.data_bits, c.data_bits);
        EXPECT_EQ(f.parity, c.parity);
        EXPECT_EQ(f.stop_bits, c.stop_bits);
    }
}

// A pty keeps the rate and the stop bits it is given (it forces 8 bits
// without parity), so those are what can be seen on the device.
TEST_F(UartOnPty, ClosingTheDivisorLatchProgramsTheDevice) {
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
    EXPECT_EQ(cfgetospeed(&open_latch), B1200);
}

TEST_F(UartOnPty, ModemControlDropsDtrAndRtsWhereTheDeviceHasThem) {
    pf_port_write(mcr, 0x03);
    EXPECT_EQ(pf_port_read(mcr), 0x03);
    pf_port_write(mcr, 0x00);
    EXPECT_EQ(pf_port_read(mcr), 0x00);
    int lines = 0;
    if (ioctl(pty_.slave, TIOCMGET, &lines) != 0) GTEST_SKIP() << "this pty has no modem lines";
    EXPECT_FALSE(lines & (TIOCM_DTR | TIOCM_RTS));
}

TEST_F(UartOnPty, BytesBothWaysThroughTheDataRegister) {
    program(6, 0x03);
    EXPECT_EQ(pf_port_read(lsr) & 0x60, 0x60) << "the transmitter takes a byte";
    EXPECT_EQ(pf_port_read(lsr) & 0x01, 0) << "nothing has arrived";
    pf_port_write(data, 's');
    pf_port_write(data, 0x00);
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
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("UART 3F8h"), std::string::npos) << said;
}

TEST_F(UartOnPty, RegistersReadBackAsProgrammed) {
    program(0x1234, 0x83); // the latch stays open
    EXPECT_EQ(pf_port_read(data), 0x34);
    EXPECT_EQ(pf_port_read(ier), 0x12);
    pf_port_write(lcr, 0x03);
    pf_port_write(ier, 0x05);
    EXPECT_EQ(pf_port_read(ier), 0x05);
    EXPECT_EQ(pf_port_read(base + 2) & 0x01, 0x01) << "no interrupt pending";
    pf_port_write(scratch, 0xA5);
    EXPECT_EQ(pf_port_read(scratch), 0xA5);
}

TEST(Uart, UnopenableDeviceIsALineThatNeverAnswers) {
    std::string error;
    ASSERT_TRUE(linux_platform::uart_map(0x2F8, "/nonexistent/ttyS9", &error)) << error;
    pf_port_write(0x2F8 + 3, 0x03);
    pf_port_write(0x2F8, 's'); // swallowed
    EXPECT_EQ(pf_port_read(0x2F8 + 5), 0x60);
    EXPECT_EQ(pf_port_read(0x2F8 + 3), 0x03);
}

TEST(Uart, UnmappedPortsReadFF) {
    for (uint16_t port : {0x0000, 0x0100, 0x03F7, 0x0400, 0xFFFF}) {
        pf_port_write(port, 0x00);
        EXPECT_EQ(pf_port_read(port), 0xFF) << std::hex << port;
    }
}

TEST(Uart, MappingsThatCannotBeMadeAreRefused) {
    struct Case {
        uint16_t base;
        const char* device;
    } cases[] = {
        {0x3E0, ""},          // no device
        {0x0000, "/dev/null"}, // base 0 is no UART
        {0x3FC, "/dev/null"}, // overlaps 3F8
        {0x2E4, "/dev/null"}, // overlaps 2E8
        {0xFFFC, "/dev/null"}, // registers past the end of the I/O space
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(linux_platform::uart_map(c.base, c.device, &error)) << std::hex << c.base;
        EXPECT_FALSE(error.empty());
    }
}

// The simulated sensor answers as the real one, once the line is set up for it.
TEST(Uart, SimulatedSensorAnswersTheRequestAt19200BitsPerSecond8N1) {
    constexpr uint16_t sim = 0x3E8;
    std::string error;
    ASSERT_TRUE(linux_platform::uart_map(sim, "sim", &error)) << error;
    auto request = [] {
        pf_port_write(sim, 's');
        std::string got;
        while (pf_port_read(sim + 5) & 0x01) got.push_back(static_cast<char>(pf_port_read(sim)));
        return got;
    };
    auto program = [](uint16_t divisor, uint8_t line_control) {
        pf_port_write(sim + 3, 0x80);
        pf_port_write(sim, divisor & 0xFF);
        pf_port_write(sim + 1, divisor >> 8);
        pf_port_write(sim + 3, line_control);
    };
    program(12, 0x03);
    EXPECT_EQ(request(), "") << "9600 bit/s: the sensor hears nothing it understands";
    program(6, 0x03);
    const std::string answer = request();
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], '\0');
    const unsigned count = static_cast<uint8_t>(answer[1]) << 8 | static_cast<uint8_t>(answer[2]);
    EXPECT_GE(count, 11239u); // about 4 to 16 degrees
    EXPECT_LE(count, 12289u);
    pf_port_write(sim, 'x');
    EXPECT_EQ(pf_port_read(sim + 5) & 0x01, 0) << "only the request is answered";
}
