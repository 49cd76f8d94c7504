#include "mail/box_wait.h"

#include "base/clock.h"
#include "commands/planned_end.h"
#include "platform/platform.h"
#include "tnc/tnc_io.h"

namespace {

constexpr long seconds_per_day = 86400;

long second_of_day() {
    read_time_now();
    return time_now.hour * 3600L + time_now.minute * 60L + time_now.second;
}

BoxWaitBound bound_of(int unit_seconds, int count) { return {second_of_day(), unit_seconds, count}; }

// Units gone by since the bound was set, across midnight; a clock set back
// counts as most of a day gone, which ends the wait.
long units_gone(const BoxWaitBound& b) {
    const long units_per_day = seconds_per_day / b.unit_seconds;
    const long gone = second_of_day() / b.unit_seconds - b.start / b.unit_seconds;
    return (gone + units_per_day) % units_per_day;
}

} // namespace

BoxWaitBound box_seconds_bound(int seconds) { return bound_of(1, seconds); }

BoxWaitBound box_minutes_bound(int minutes) { return bound_of(60, minutes); }

bool box_wait_step(const BoxWaitBound& bound, void (*serve)()) {
    if (!tnc_rx_waiting()) serve();
    tnc_receive();
    return units_gone(bound) >= bound.count || pf_stop_requested() || planned_end_reached();
}
