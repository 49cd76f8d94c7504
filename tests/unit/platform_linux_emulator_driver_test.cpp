// The built-in emulator's driver as the idle wait sees it, with a station of
// the test's on the radio side instead of a telnet session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/tnc/driver.h"
#include "tncemu/tnc.h"

namespace {

using linux_platform::TncDriver;
using Clock = linux_platform::DriverClock::Clock;

// The station's side: a command written, its whole answer read back.
std::string command(TncDriver& driver, std::string_view bytes) {
    for (const char c : bytes) driver.write(static_cast<uint8_t>(c));
    std::string answer;
    while (driver.input_buffered()) answer += static_cast<char>(driver.read());
    return answer;
}

// A user's line that arrives while another channel is selected waits in the
// TNC, where the idle wait cannot see it as input; the driver must ask for a
// pass at once, or the line waits for the next station second.
TEST(EmulatorDriver, ALineWaitingOnAnUnselectedUserChannelMakesAPassDue) {
    const std::unique_ptr<TncDriver> driver =
        linux_platform::make_emulator_driver(0, linux_platform::DriverClock::steady());
    tncemu::Tnc& tnc = *linux_platform::emulator_tnc(driver.get());
    tncemu::ScriptedStation user(tnc, "CZ1ABC");
    ASSERT_TRUE(user.connect());
    ASSERT_EQ(user.channel(), 1);
    EXPECT_EQ(driver->service_due_in(), Clock::duration::zero()) << "the connect report waits";
    EXPECT_NE(command(*driver, "\x1bS1\r").find("CONNECTED to CZ1ABC"), std::string::npos);
    EXPECT_EQ(driver->service_due_in(), Clock::duration::max());

    command(*driver, "\x1bS2\r");
    user.send_line("echo ahoj");
    EXPECT_FALSE(driver->input_buffered());
    EXPECT_EQ(driver->service_due_in(), Clock::duration::zero());

    EXPECT_NE(command(*driver, "\x1bS1\r").find("echo ahoj"), std::string::npos);
    EXPECT_EQ(driver->service_due_in(), Clock::duration::max());
}

} // namespace
