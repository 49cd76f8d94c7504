// The station clock: host time plus an offset and a rate, set as DOS sets it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "platform/dos/clock.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

constexpr int64_t second_us = 1000000;

// Runs a test in a given time zone and puts the host's back afterwards.
class InZone {
public:
    explicit InZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

int64_t local_us(int year, int month, int day, int hour, int minute, int second) {
    int64_t us = 0;
    EXPECT_TRUE(dos::local_moment_us(year, month, day, hour, minute, second, &us));
    return us;
}

struct Shown {
    int day, month, year, weekday, hour, minute, second, hundredths;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.day << "." << s.month << "." << s.year << " (" << s.weekday << ") " << s.hour << ":" << s.minute
              << ":" << s.second << "." << s.hundredths;
}

Shown shown(const dos::StationClock& c, int64_t host_us) {
    PfDate d;
    PfTime t;
    c.get_date(host_us, &d);
    c.get_time(host_us, &t);
    return {d.day, d.month, d.year, d.weekday, t.hour, t.minute, t.second, t.hundredths};
}

// A clock started at 2026-01-05 10:00:00 (a Monday) at host moment `host0`.
class StationClockTest : public ::testing::Test {
protected:
    void start(double rate) { clock.start(host0, local_us(2026, 1, 5, 10, 0, 0), rate); }
    static constexpr int64_t host0 = 1000 * second_us;
    dos::StationClock clock;
};

TEST_F(StationClockTest, RunsWithTheHostFromItsStart) {
    start(1);
    EXPECT_EQ(shown(clock, host0), (Shown{5, 1, 2026, 1, 10, 0, 0, 0}));
    EXPECT_EQ(shown(clock, host0 + 1234567), (Shown{5, 1, 2026, 1, 10, 0, 1, 23}));
    EXPECT_EQ(shown(clock, host0 + 14 * 3600 * second_us), (Shown{6, 1, 2026, 2, 0, 0, 0, 0}));
}

TEST_F(StationClockTest, RateRunsItFaster) {
    start(60);
    EXPECT_EQ(shown(clock, host0 + second_us), (Shown{5, 1, 2026, 1, 10, 1, 0, 0}));
    EXPECT_EQ(shown(clock, host0 + second_us / 2), (Shown{5, 1, 2026, 1, 10, 0, 30, 0}));
    EXPECT_EQ(shown(clock, host0 + 14 * 60 * second_us), (Shown{6, 1, 2026, 2, 0, 0, 0, 0}));
}

TEST_F(StationClockTest, SettingMovesTheOffsetAndKeepsTheRate) {
    start(2);
    const int64_t later = host0 + 100 * second_us;
    ASSERT_TRUE(clock.set_time(later, PfTime{23, 59, 59, 50}));
    EXPECT_EQ(shown(clock, later), (Shown{5, 1, 2026, 1, 23, 59, 59, 50}));
    EXPECT_EQ(shown(clock, later + second_us / 4), (Shown{6, 1, 2026, 2, 0, 0, 0, 0}));

    ASSERT_TRUE(clock.set_date(later, PfDate{29, 2, 2024, 0}));
    EXPECT_EQ(shown(clock, later), (Shown{29, 2, 2024, 4, 23, 59, 59, 50})); // the time of day stays
    EXPECT_EQ(shown(clock, later + second_us / 4), (Shown{1, 3, 2024, 5, 0, 0, 0, 0}));
}

TEST_F(StationClockTest, RefusesWhatDosRefusesAndStaysAsItWas) {
    start(1);
    const PfDate refused_dates[] = {{30, 2, 2026, 0}, {29, 2, 2025, 0},  {31, 4, 2026, 0},
                                    {32, 1, 2026, 0}, {0, 1, 2026, 0},   {1, 13, 2026, 0},
                                    {1, 0, 2026, 0},  {31, 12, 1979, 0}, {1, 1, 2100, 0}};
    for (const PfDate& d : refused_dates)
        EXPECT_FALSE(clock.set_date(host0, d)) << +d.day << "." << +d.month << "." << d.year;
    const PfTime refused_times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}};
    for (const PfTime& t : refused_times) EXPECT_FALSE(clock.set_time(host0, t)) << +t.hour << ":" << +t.minute;
    EXPECT_EQ(shown(clock, host0), (Shown{5, 1, 2026, 1, 10, 0, 0, 0}));

    const PfDate accepted_dates[] = {{29, 2, 2024, 0}, {29, 2, 2000, 0}, {1, 1, 1980, 0}, {31, 12, 2099, 0}};
    for (const PfDate& d : accepted_dates) {
        ASSERT_TRUE(clock.set_date(host0, d)) << +d.day << "." << +d.month << "." << d.year;
        PfDate now;
        clock.get_date(host0, &now);
        EXPECT_EQ(now.day, d.day);
        EXPECT_EQ(now.month, d.month);
        EXPECT_EQ(now.year, d.year);
    }
    EXPECT_TRUE(clock.set_time(host0, PfTime{23, 59, 59, 99}));
}

TEST_F(StationClockTest, SecondsSince1970FollowTheStationClockInTheHostZone) {
    {
        InZone utc("UTC");
        start(1);
        EXPECT_EQ(clock.seconds_since_1970(host0), 1767607200u);
        EXPECT_EQ(clock.seconds_since_1970(host0 + 90 * second_us), 1767607290u);
        ASSERT_TRUE(clock.set_date(host0, PfDate{1, 1, 2000, 0}));
        ASSERT_TRUE(clock.set_time(host0, PfTime{0, 0, 0, 0}));
        EXPECT_EQ(clock.seconds_since_1970(host0), 946684800u);
    }
    InZone prague("Europe/Prague");
    start(1);
    EXPECT_EQ(clock.seconds_since_1970(host0), 1767603600u); // 10:00 there is 09:00 UTC in winter
    // The local clock follows the zone's change to summer time.
    clock.start(host0, local_us(2026, 3, 29, 1, 59, 59), 1);
    EXPECT_EQ(shown(clock, host0 + second_us), (Shown{29, 3, 2026, 0, 3, 0, 0, 0}));
}

TEST(ClockInit, StartsAtTheGivenLocalTime) {
    std::string error;
    ASSERT_TRUE(linux_platform::clock_init("2026-01-05 10:00:00", 1, &error)) << error;
    PfDate d;
    PfTime t;
    pf_get_date(&d);
    pf_get_time(&t);
    EXPECT_EQ((Shown{d.day, d.month, d.year, d.weekday, t.hour, t.minute, 0, 0}), (Shown{5, 1, 2026, 1, 10, 0, 0, 0}));
    EXPECT_LT(t.second, 5);

    // Setting the station's date moves only the station's clock.
    ASSERT_TRUE(pf_set_date(PfDate{24, 12, 2030, 0}));
    pf_get_date(&d);
    EXPECT_EQ(d.day, 24);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.year, 2030);
    EXPECT_FALSE(pf_set_time(PfTime{24, 0, 0, 0}));

    ASSERT_TRUE(linux_platform::clock_init("", 1, &error)) << error;
    const long difference = static_cast<long>(pf_seconds_since_1970()) - static_cast<long>(time(nullptr));
    EXPECT_LE(std::labs(difference), 2);
}

TEST(ClockInit, RefusesMalformedStartsAndRates) {
    std::string error;
    for (const char* start : {"2026-02-30 10:00:00", "2026-01-05", "2026-01-05 10:00:00x", "2100-01-01 00:00:00",
                              "2026-01-05 24:00:00", "yesterday"})
        EXPECT_FALSE(linux_platform::clock_init(start, 1, &error)) << start;
    for (double rate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e6, 0.0009, 10000.5})
        EXPECT_FALSE(linux_platform::clock_init("", rate, &error)) << rate;
    EXPECT_FALSE(error.empty());
    for (double rate : {0.001, 10000.0}) EXPECT_TRUE(linux_platform::clock_init("", rate, &error)) << rate;
    EXPECT_TRUE(linux_platform::clock_init("2026-01-05 10:00:00", 0.5, &error)) << error;
}

} // namespace
