// What the status page shows beyond the latest snapshot, kept in the
// platform's memory: the day's temperature readings (one a minute, the last
// 24 hours) and the last connects and disconnects, both taken from the
// differences between one published snapshot and the next.
#pragma once

#include <array>
#include <cstdint>

#include "platform/status/status_snapshot.h"

struct StatusSample {
    int64_t minute; // minutes since 1970-01-01 00:00 of the station clock
    int16_t tenths;
};

struct StatusLinkEvent {
    StatusClock when;
    uint8_t channel;
    bool connect; // false: disconnect
    char call[10];
    char ssid[4];
    char path[80];
};

class StatusHistory {
public:
    static constexpr int samples_max = 24 * 60;
    static constexpr int events_max = 100;

    // Takes in the next published snapshot.
    void record(const StatusSnapshot& s);

    int sample_count() const { return sample_count_; }
    // Oldest first.
    const StatusSample& sample(int i) const { return samples_[(sample_first_ + i) % samples_max]; }
    int event_count() const { return event_count_; }
    // Newest first.
    const StatusLinkEvent& event(int i) const { return events_[(event_next_ + events_max - 1 - i) % events_max]; }
    // When the station now on channel ch connected (as first seen).
    const StatusClock& connected_since(int ch) const { return since_[ch]; }
    uint64_t connects_seen() const { return connects_seen_; }

private:
    void record_links(const StatusSnapshot& s);
    void record_reading(const StatusSnapshot& s);
    void add_event(const StatusClock& when, int ch, bool connect, const StatusChannel& c);
    void add_sample(int64_t minute, int16_t tenths);

    bool seen_any_ = false;
    StatusChannel last_channels_[status_channel_count]{};
    StatusClock since_[status_channel_count]{};
    std::array<StatusSample, samples_max> samples_{};
    int sample_first_ = 0, sample_count_ = 0;
    std::array<StatusLinkEvent, events_max> events_{};
    int event_next_ = 0, event_count_ = 0;
    uint64_t connects_seen_ = 0;
};

// Minutes since 1970-01-01 00:00 of a clock value (its seconds dropped).
int64_t status_minute_of(const StatusClock& c);
