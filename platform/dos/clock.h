// The station's clock: local time that runs `rate` times as fast as a host
// clock from a start point. Setting the date or time moves the station's
// offset, never the host clock. Both back ends drive it with their own host
// moment (the Linux back end the real time, the fake its test clock), given
// in microseconds since 1970.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace dos {

class StationClock {
public:
    // From host moment `host_us` on, the station clock shows `station_us`
    // and runs `rate` times as fast as the host.
    void start(int64_t host_us, int64_t station_us, double rate);
    int64_t station_us(int64_t host_us) const;

    void get_time(int64_t host_us, PfTime* t) const;
    void get_date(int64_t host_us, PfDate* d) const;
    // false: refused as DOS refuses (hour 24, 30 February, year 2100, ...);
    // the clock is unchanged then.
    bool set_time(int64_t host_us, const PfTime& t);
    bool set_date(int64_t host_us, const PfDate& d);
    uint32_t seconds_since_1970(int64_t host_us) const;
    // Host microseconds from host_us until the station clock's next whole second.
    int64_t host_us_to_next_second(int64_t host_us) const;

private:
    int64_t host_base_us_ = 0;
    int64_t station_base_us_ = 0;
    double rate_ = 1.0;
};

// The local moment of a date and time (microseconds since 1970); false when
// it is no real date (years 1970 to 9999) or time of day.
bool local_moment_us(int year, int month, int day, int hour, int minute, int second, int64_t* us);

// "YYYY-MM-DD HH:MM:SS" local time; false when malformed or not a date and
// time the DOS clock accepts.
bool parse_clock_start(const std::string& text, int64_t* station_us);

// Highest clock rate accepted: keeps the station clock's arithmetic far from
// overflow for decades of host time.
constexpr double max_clock_rate = 10000.0;

} // namespace dos
