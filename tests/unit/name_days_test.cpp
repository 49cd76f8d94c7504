// The calendar tables that the name-day, calendar and address-book units share.
#include <gtest/gtest.h>

#include <cstring>

#include "services/name_days.h"

namespace {

// Every day of a month has a name; the slots past a month's end hold the
// empty string, never a missing one, so that a walk over 31 columns is safe.
TEST(NameDayTables, OneNamePerDayAndEmptySlotsPastTheMonthsEnd) {
    int named_days = 0;
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= 31; ++d) {
            const char* name = name_days[m - 1][d - 1];
            ASSERT_NE(name, nullptr) << d << "." << m << ".";
            if (d <= days_in_month[m]) {
                EXPECT_GT(std::strlen(name), 0u) << d << "." << m << ".";
                ++named_days;
            } else {
                EXPECT_STREQ(name, "") << d << "." << m << ".";
            }
        }
    }
    EXPECT_EQ(named_days, 366);
}

} // namespace
