// The emulated UART's registers without a device behind them: the line
// format they program, ports nothing is mapped to, and the simulated sensor.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/uart.h"
#include "platform/platform.h"

TEST(UartLineFormat, FollowsLineControlAndDivisor) {
    struct Case {
        uint8_t line_control;
        uint16_t divisor;
        unsigned baud;
        int data_bits;
        char parity;
        int stop_bits;
    } cases[] = {
        {0x03, 6, 19200, 8, 'N', 1}, {0x1A, 12, 9600, 7, 'E', 1}, {0x07, 1, 115200, 8, 'N', 2},
        {0x0B, 3, 38400, 8, 'O', 1}, {0x2B, 6, 19200, 8, 'M', 1}, // stick parity, odd select: always 1
        {0x3B, 6, 19200, 8, 'S', 1},                              // stick parity, even select: always 0
        {0x00, 96, 1200, 5, 'N', 1}, {0x05, 384, 300, 6, 'N', 2}, // a divisor above 255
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
        {0x3E0, ""},           // no device
        {0x0000, "/dev/null"}, // base 0 is no UART
        {0x3FC, "/dev/null"},  // overlaps 3F8
        {0x2E4, "/dev/null"},  // overlaps 2E8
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
