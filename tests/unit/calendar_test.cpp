// The calendar's day arithmetic: every year divisible by 4 is a leap year,
// and a day past its month's end counts on into the next month.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "services/calendar.h"

namespace {

std::string text(const CalendarDate& d) {
    return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

int year_length(int year) { return year % 4 == 0 ? 366 : 365; }

// Days from 1 January of d's year to d (a real date), stepping one day at a time.
int day_of_year(const CalendarDate& d) {
    const int lengths[] = {31, d.year % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int n = 0;
    for (int m = 1, day = 1; m != d.month || day != d.day; ++n) {
        if (++day > lengths[m - 1]) {
            day = 1;
            ++m;
        }
    }
    return n;
}

// The count from a to b the long way: whole years, then the days within them.
int32_t reference_days(const CalendarDate& a, const CalendarDate& b) {
    int32_t n = 0;
    for (int y = a.year; y < b.year; ++y) n += year_length(y);
    return n + day_of_year(b) - day_of_year(a);
}

TEST(CalendarArithmetic, DaysBetween) {
    const struct {
        CalendarDate a, b;
        int32_t days;
    } cases[] = {
        {{28, 2, 2001}, {1, 3, 2001}, 1},      {{28, 2, 2000}, {1, 3, 2000}, 2},
        {{28, 2, 1900}, {1, 3, 1900}, 2}, // 1900 is a leap year here
        {{28, 2, 2100}, {1, 3, 2100}, 2},      {{3, 5, 1998}, {17, 5, 1998}, 14},
        {{31, 12, 1999}, {1, 1, 2000}, 1},     {{5, 3, 1931}, {1, 12, 2000}, 25474},
        {{1, 1, 1200}, {1, 1, 2400}, 438300},  {{1, 1, 1200}, {31, 12, 2400}, 438665},
        {{31, 2, 2000}, {2, 3, 2000}, 0}, // 31 February is 2 March
        {{31, 4, 2001}, {1, 5, 2001}, 0},      {{31, 2, 2000}, {1, 3, 2000}, -1},
        {{15, 12, 1100}, {1, 1, 1200}, 36176},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_between(c.a, c.b), c.days) << text(c.a) << " to " << text(c.b);
    }
}

TEST(CalendarArithmetic, DaysBetweenAgreesWithAStepByStepCountOverTheWholeRange) {
    std::mt19937 random(20260105);
    std::uniform_int_distribution<int> year(1200, 2400), month(1, 12), day(1, 28);
    for (int i = 0; i < 2000; ++i) {
        CalendarDate a{static_cast<int16_t>(day(random)), static_cast<int16_t>(month(random)),
                       static_cast<int16_t>(year(random))};
        CalendarDate b{static_cast<int16_t>(day(random)), static_cast<int16_t>(month(random)),
                       static_cast<int16_t>(year(random))};
        if (b.year < a.year) std::swap(a, b);
        ASSERT_EQ(days_between(a, b), reference_days(a, b)) << text(a) << " to " << text(b);
    }
}

TEST(CalendarArithmetic, OrderDatesByDayNumber) {
    const struct {
        CalendarDate a, b;
        bool exchanged;
    } cases[] = {
        {{5, 3, 1931}, {1, 12, 2000}, false},
        {{1, 12, 2000}, {5, 3, 1931}, true},
        {{1, 12, 2000}, {1, 11, 2000}, true},
        {{2, 5, 2000}, {1, 5, 2000}, true},
        {{1, 5, 2000}, {1, 5, 2000}, false},
        // 31 February is a day of March: later than 1 March, as early as 2 March.
        {{31, 2, 2000}, {1, 3, 2000}, true},
        {{1, 3, 2000}, {31, 2, 2000}, false},
        {{31, 2, 2000}, {2, 3, 2000}, false},
    };
    for (const auto& c : cases) {
        CalendarDate a = c.a, b = c.b;
        EXPECT_EQ(order_dates(a, b), c.exchanged) << text(c.a) << " " << text(c.b);
        const CalendarDate& first = c.exchanged ? c.b : c.a;
        const CalendarDate& second = c.exchanged ? c.a : c.b;
        EXPECT_EQ(text(a), text(first));
        EXPECT_EQ(text(b), text(second));
        EXPECT_GE(days_between(a, b), 0) << text(a) << " " << text(b);
    }
}

} // namespace
