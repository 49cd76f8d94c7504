// The address of a mail's "smtp: " line.
#include <gtest/gtest.h>

#include <string>

#include "base/config.h"
#include "mail/box_delivery.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/station_fixture.h"

namespace {

std::string address_of(const char* recipient) {
    char out[160];
    mail_internet_address(recipient, out, sizeof out);
    return out;
}

// Without SmsGate1..3 and SmsPrefix in the configuration.
TEST(MailInternetAddress, MobileNumbersGoToTheirOperatorsGateway) {
    config_reset();
    const std::string e = "sms.operator-e.example", p = "sms.operator-p.example", o = "sms.operator-o.example";
    struct Case {
        const char* recipient;
        std::string address;
    } cases[] = {
        {"@%0603123456", "+420603123456@" + p},
        {"@%0601123456", "+420601123456@" + e},
        {"@%0723123456", "+420723123456@" + e},
        {"@%0608123456", "+420608123456@" + o},
        {"@%0737123456", "+420737123456@" + p},
        {"@%073", "+42073@"},               // too short for any operator
        {"@%0609123456", "+420609123456@"}, // 060 and 9: none
        {"@%603123456", "%603123456"},      // no leading 0: not a number
        {"@petr@example.org", "petr@example.org"},
        {"@", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(address_of(c.recipient), c.address) << c.recipient;
}

// A gateway the configuration names replaces its operator's built-in one (in
// lower case, as the addresses are); the others keep theirs.
TEST(MailInternetAddress, TheGatewaysAndThePrefixComeFromTheConfiguration) {
    fake::reset();
    config_reset();
    station_test::write_ini(station_test::default_ini() +
                            "SmsGate1 sms.e.example.cz\nSmsGate3 Sms.O.Example.NET\nSmsPrefix 0042\n");
    ASSERT_EQ(read_config(), 0);
    EXPECT_EQ(address_of("@%0601123456"), "00420601123456@sms.e.example.cz");
    EXPECT_EQ(address_of("@%0603123456"), "00420603123456@sms.operator-p.example");
    EXPECT_EQ(address_of("@%0608123456"), "00420608123456@sms.o.example.net");
    EXPECT_EQ(address_of("@%0609123456"), "00420609123456@");
    EXPECT_EQ(address_of("@petr@example.org"), "petr@example.org");
    config_reset();
}

TEST(MailInternetAddress, IsCutToItsBuffer) {
    config_reset();
    char out[8];
    mail_internet_address("@%0603123456", out, sizeof out);
    EXPECT_STREQ(out, "+420603");
}

} // namespace
