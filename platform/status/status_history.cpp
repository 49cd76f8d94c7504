#include "platform/status/status_history.h"

#include <cstring>

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool same_station(const StatusChannel& a, const StatusChannel& b) {
    return std::strcmp(a.call, b.call) == 0 && std::strcmp(a.ssid, b.ssid) == 0;
}

} // namespace

int64_t status_minute_of(const StatusClock& c) {
    const int minute_of_day = c.hour * 60 + c.minute;
    return days_from_civil(c.year, c.month, c.day) * 1440 + minute_of_day;
}

void StatusHistory::record(const StatusSnapshot& s) {
    record_links(s);
    record_reading(s);
}

// A station that appears on a channel has connected, one that is gone has
// disconnected; another station in its place is both. The stations already
// there in the first snapshot count as connected then. Channel 0 shows the
// broadcast's destination, which is no connection.
void StatusHistory::record_links(const StatusSnapshot& s) {
    for (int ch = 1; ch < status_channel_count; ++ch) {
        const StatusChannel& was = last_channels_[ch];
        const StatusChannel& now = s.channels[ch];
        const bool had = seen_any_ && was.call[0] != '\0';
        if (had && (now.call[0] == '\0' || !same_station(was, now))) add_event(s.clock, ch, false, was);
        if (now.call[0] != '\0' && (!had || !same_station(was, now))) {
            add_event(s.clock, ch, true, now);
            since_[ch] = s.clock;
            ++connects_seen_;
        }
        last_channels_[ch] = now;
    }
    seen_any_ = true;
}

void StatusHistory::add_event(const StatusClock& when, int ch, bool connect, const StatusChannel& c) {
    StatusLinkEvent& e = events_[event_next_];
    e.when = when;
    e.channel = static_cast<uint8_t>(ch);
    e.connect = connect;
    std::memcpy(e.call, c.call, sizeof e.call);
    std::memcpy(e.ssid, c.ssid, sizeof e.ssid);
    std::memcpy(e.path, c.path, sizeof e.path);
    event_next_ = (event_next_ + 1) % events_max;
    if (event_count_ < events_max) ++event_count_;
}

// The reading's time of day is the station's; one later than the clock's
// was taken yesterday.
void StatusHistory::record_reading(const StatusSnapshot& s) {
    const StatusReading& r = s.temperature;
    if (!s.sensor || !r.present || !r.usable) return;
    const int reading_of_day = r.hour * 60 + r.minute;
    const int clock_of_day = s.clock.hour * 60 + s.clock.minute;
    int64_t minute = status_minute_of(s.clock) - clock_of_day + reading_of_day;
    if (reading_of_day > clock_of_day) minute -= 1440;
    add_sample(minute, r.tenths);
}

// One sample a minute, the last 24 hours (so never more than the ring
// holds); a clock set back drops the samples from the new time on.
void StatusHistory::add_sample(int64_t minute, int16_t tenths) {
    while (sample_count_ > 0 && sample(sample_count_ - 1).minute >= minute) {
        if (sample(sample_count_ - 1).minute == minute && sample(sample_count_ - 1).tenths == tenths) return;
        --sample_count_;
    }
    while (sample_count_ > 0 && sample(0).minute <= minute - samples_max) {
        sample_first_ = (sample_first_ + 1) % samples_max;
        --sample_count_;
    }
    samples_[(sample_first_ + sample_count_) % samples_max] = {minute, tenths};
    ++sample_count_;
}
