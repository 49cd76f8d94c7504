#include "ax25/air_time.h"

#include <algorithm>

namespace ax25 {

namespace {
constexpr size_t fcs_and_flag = 3;
}

AirTiming timing_of(const kiss::PortParameters& p, int baud) {
    AirTiming t;
    t.baud = std::max(baud, 1);
    t.tx_delay = Time{p.tx_delay} * 10;
    t.tx_tail = Time{p.tx_tail} * 10;
    // A slot is taken with probability (p + 1) / 256: on average 256 / (p + 1) - 1 slots pass first.
    t.access = p.full_duplex ? 0 : Time{p.slot_time} * 10 * (256 - (p.persistence + 1)) / (p.persistence + 1);
    return t;
}

Time air_time(const AirTiming& timing, size_t frame_bytes) {
    return static_cast<Time>((frame_bytes + fcs_and_flag) * 8 * 1000 / static_cast<size_t>(std::max(timing.baud, 1)));
}

Time AirEstimate::queued(size_t frame_bytes, Time now) {
    const Time on_air = air_time(frame_bytes);
    if (end_ - timing_.tx_tail > now)
        end_ += on_air;
    else
        end_ = now + timing_.access + timing_.tx_delay + on_air + timing_.tx_tail;
    return end_;
}

} // namespace ax25
