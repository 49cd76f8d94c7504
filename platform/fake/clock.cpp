// The test's clock: local time (in the host's zone) that stands still until
// the test moves it. pf_delay_ms moves it too, by the time waited, so that
// the station's own waits take the time they would take on a PC.
#include <stdexcept>

#include "platform/dos/clock.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

constexpr int64_t us_per_second = 1000000;

int64_t host_us = 0; // the test clock's own moment; only the test and pf_delay_ms move it

int64_t moment(int year, int month, int day, int hour, int minute, int second) {
    int64_t us = 0;
    if (!dos::local_moment_us(year, month, day, hour, minute, second, &us))
        throw std::invalid_argument("fake::set_clock: not a real date and time");
    return us;
}

dos::StationClock start_state() {
    dos::StationClock c;
    c.start(host_us, moment(2026, 1, 5, 10, 0, 0), 1.0);
    return c;
}

dos::StationClock& station_clock() {
    static dos::StationClock c = start_state();
    return c;
}

} // namespace

namespace fake {

void set_clock(int year, int month, int day, int hour, int minute, int second) {
    station_clock().start(host_us, moment(year, month, day, hour, minute, second), 1.0);
    detail::note_progress();
}

void advance_seconds(long seconds) {
    host_us += static_cast<int64_t>(seconds) * us_per_second;
    detail::note_progress();
}

void detail::advance_us(long us) {
    host_us += us;
    detail::note_progress();
}

void detail::reset_clock() { station_clock() = start_state(); }

} // namespace fake

void pf_get_time(PfTime* t) { station_clock().get_time(host_us, t); }
void pf_get_date(PfDate* d) { station_clock().get_date(host_us, d); }

bool pf_set_time(const PfTime& t) {
    if (!station_clock().set_time(host_us, t)) return false;
    fake::detail::note_progress();
    return true;
}

bool pf_set_date(const PfDate& d) {
    if (!station_clock().set_date(host_us, d)) return false;
    fake::detail::note_progress();
    return true;
}

uint32_t pf_seconds_since_1970() { return station_clock().seconds_since_1970(host_us); }

void pf_delay_ms(unsigned ms) {
    if (ms == 0) return;
    host_us += static_cast<int64_t>(ms) * 1000;
    fake::detail::note_progress();
}
