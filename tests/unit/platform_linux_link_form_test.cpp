// The TNC link's forms, read before anything is opened.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/link_form.h"

// The accepted and refused forms differ in small points. Port 0 is allowed for the emulator but
// not for tcp or agw, and a port above 65535 is refused for the emulator and for tcp. A device may
// itself contain colons: the by-path name ends in ":1.0-port0", which is no rate and stays part of
// the name, while ":12345" is read as a rate and refused.
TEST(TncLinkForm, FormsAreCheckedBeforeAnythingIsOpened) {
    struct Case {
        const char* link;
        bool accepted;
    } cases[] = {
        {"emulator", true},
        {"emulator:6301", true},
        {"emulator:0", true},
        {"emulator:70000", false},
        {"emulator:x", false},
        {"tcp:localhost:6300", true},
        {"tcp:[::1]:6300", true},
        {"tcp:localhost", false},
        {"tcp::6300", false},
        {"tcp:[]:6300", false},
        {"tcp:6300", false},
        {"tcp:localhost:0", false},
        {"tcp:localhost:65536", false},
        {"/dev/ttyUSB0", true},
        {"/dev/ttyUSB0:19200", true},
        {"/dev/ttyUSB0:115200", true},
        {"/dev/ttyUSB0:12345", false},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true},
        {":9600", false},
        {"", false},
        {"hostmode:/dev/ttyUSB0:9600", true},
        {"hostmode:tcp:localhost:4001", true},
        {"hostmode:tcp:localhost", false},
        {"hostmode:", false},
        {"hostmode::9600", false},
        {"agw:localhost:8000", true},
        {"agw:[::1]:8000", true},
        {"agw:localhost", false},
        {"agw::8000", false},
        {"agw:localhost:0", false},
    };
    for (const Case& c : cases) {
        // The string must be new for each case: a text left by a refused form would make the next
        // accepted one fail the check for an empty error.
        std::string error;
        EXPECT_EQ(linux_platform::tnc_link_init(c.link, &error), c.accepted) << c.link;
        // Result and text must agree: a refused form explains itself and an accepted one leaves
        // the error empty.
        EXPECT_EQ(error.empty(), c.accepted) << c.link;
    }
}

TEST(TncLinkForm, EachFormNamesItsLink) {
    using Kind = linux_platform::LinkForm::Kind;
    // Every row gives all the values, also those its form doesn't mention. The port is then 6300
    // and the rate 9600: "/dev/ttyUSB0:19200" changes only the rate, "tcp:localhost:4001" only the
    // port.
    struct Case {
        const char* link;
        Kind kind;
        const char* host_or_device;
        int port;
        unsigned baud;
    } cases[] = {
        {"emulator", Kind::emulator, "", 6300, 9600},
        {"emulator:0", Kind::emulator, "", 0, 9600},
        {"tcp:localhost:4001", Kind::tcp, "localhost", 4001, 9600},
        {"tcp:[::1]:6300", Kind::tcp, "::1", 6300, 9600},
        {"/dev/ttyUSB0", Kind::serial, "/dev/ttyUSB0", 6300, 9600},
        {"/dev/ttyUSB0:19200", Kind::serial, "/dev/ttyUSB0", 6300, 19200},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", Kind::serial,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 6300, 9600},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:4800", Kind::serial,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 6300, 4800},
        {"emulatorx", Kind::serial, "emulatorx", 6300, 9600}, // only "emulator:" starts the emulator's form
        {"hostmode:tcp:192.0.2.1:4001", Kind::tcp, "192.0.2.1", 4001, 9600},
        {"hostmode:/dev/ttyS0:4800", Kind::serial, "/dev/ttyS0", 6300, 4800},
        {"hostmode:emulator", Kind::serial, "emulator", 6300, 9600}, // the emulator has no host mode of its own
        {"agw:127.0.0.1:8000", Kind::agw, "127.0.0.1", 8000, 9600},
        {"kiss:/dev/ttyUSB1:1200", Kind::serial, "/dev/ttyUSB1", 6300, 1200},
        {"kiss:tcp:127.0.0.1:8001", Kind::tcp, "127.0.0.1", 8001, 9600},
    };
    for (const Case& c : cases) {
        // A new form for each case shows the defaults and not what the row before it left behind.
        linux_platform::LinkForm form;
        std::string error;
        // ASSERT ends the whole test here, since the fields of a refused form say nothing; the
        // rows after it are then not tried.
        ASSERT_TRUE(linux_platform::parse_link_form(c.link, &form, &error)) << c.link << ": " << error;
        EXPECT_EQ(form.kind, c.kind) << c.link;
        // tcp and agw rows are compared by host, the others by device, which for the emulator must
        // be empty. The brackets of "[::1]" are not part of the host.
        EXPECT_EQ(c.kind == Kind::tcp || c.kind == Kind::agw ? form.host : form.device, c.host_or_device) << c.link;
        EXPECT_EQ(form.port, c.port) << c.link;
        EXPECT_EQ(form.baud, c.baud) << c.link;
        using Framing = linux_platform::LinkForm::Framing;
        const std::string_view link = c.link;
        // The framing is worked out from the prefix and has no column in the table, so a row with
        // another framing prefix needs a branch here or it is expected to be terminal. Rows with
        // "agw:" also expect terminal.
        const Framing framing = link.starts_with("hostmode:") ? Framing::host_mode
                                : link.starts_with("kiss:")   ? Framing::kiss
                                                              : Framing::terminal;
        EXPECT_EQ(form.framing, framing) << c.link;
    }
}
