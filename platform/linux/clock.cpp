// The clock group of the seam on the real machine: the host's real time,
// shown in the host's time zone, plus the station's offset and rate.
#include <cstdio>
#include <ctime>

#include "platform/dos/clock.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

// Slower than this the station clock all but stands still.
constexpr double min_clock_rate = 0.001;

dos::StationClock station_clock; // until clock_init: the host clock itself

int64_t host_now_us() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

namespace linux_platform {

bool clock_init(const std::string& start, double rate, std::string* error) {
    if (!(rate >= min_clock_rate && rate <= dos::max_clock_rate)) { // NaN fails too
        char text[64];
        std::snprintf(text, sizeof text, "clock rate must be %g to %g", min_clock_rate, dos::max_clock_rate);
        *error = text;
        return false;
    }
    const int64_t host = host_now_us();
    int64_t station = host;
    if (!start.empty() && !dos::parse_clock_start(start, &station)) {
        *error = "clock start \"" + start + "\" is not a valid \"YYYY-MM-DD HH:MM:SS\" between 1980 and 2099";
        return false;
    }
    station_clock.start(host, station, rate);
    return true;
}

int64_t host_us_to_next_station_second() { return station_clock.host_us_to_next_second(host_now_us()); }

} // namespace linux_platform

void pf_get_time(PfTime* t) { station_clock.get_time(host_now_us(), t); }
void pf_get_date(PfDate* d) { station_clock.get_date(host_now_us(), d); }
bool pf_set_time(const PfTime& t) { return station_clock.set_time(host_now_us(), t); }
bool pf_set_date(const PfDate& d) { return station_clock.set_date(host_now_us(), d); }
uint32_t pf_seconds_since_1970() { return station_clock.seconds_since_1970(host_now_us()); }
