// The address of a mail's "smtp: " line.
#include <gtest/gtest.h>

#include <string>

#include "mail/box_delivery.h"

namespace {

TEST(MailInternetAddress, MobileNumbersGoToTheirOperatorsGateway) {
    const std::string e = sms_gateway_domains[0], p = sms_gateway_domains[1], o = sms_gateway_domains[2];
    struct Case {
        const char* recipient;
        std::string address;
    } cases[] = {
        {"@%0603123456", "+420603123456@" + p},
        {"@%0601123456", "+420601123456@" + e},
        {"@%0723123456", "+420723123456@" + e},
        {"@%0608123456", "+420608123456@" + o},
        {"@%0737123456", "+420737123456@" + p},
        {"@%073", "+42073@"},           // too short for any operator
        {"@%0609123456", "+420609123456@"}, // 060 and 9: none
        {"@%603123456", "%603123456"},      // no leading 0: not a number
        {"@petr@example.org", "petr@example.org"},
        {"@", ""},
    };
    for (const Case& c : cases) {
        char out[160];
        mail_internet_address(c.recipient, out, sizeof out);
        EXPECT_EQ(out, c.address) << c.recipient;
    }
}

TEST(MailInternetAddress, IsCutToItsBuffer) {
    char out[8];
    mail_internet_address("@%0603123456", out, sizeof out);
    EXPECT_STREQ(out, "+420603");
}

} // namespace
