// When our own transmissions end, estimated: a KISS TNC never says when a
// frame has left the air, and the answer to a frame cannot come before that.
// Times are milliseconds on the caller's clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/kiss_framing.h"

namespace ax25 {

using Time = int64_t;

struct AirTiming {
    int baud = 1200;
    Time tx_delay = 300; // flags before the first frame
    Time tx_tail = 100;  // after the last
    Time access = 300;   // the expected wait for the channel (persistence and slot time)
};

// From the parameters the TNC was given and the line's bit rate on the air.
AirTiming timing_of(const kiss::PortParameters& parameters, int baud);

// The time a frame of that many bytes takes on the air, its FCS and flag
// included.
Time air_time(const AirTiming& timing, size_t frame_bytes);

// Frames handed to the TNC while it is still sending join that transmission
// (the TNC sends what it holds in one go); a frame handed to an idle TNC
// starts a new one, with channel access, TX delay and TX tail.
class AirEstimate {
public:
    explicit AirEstimate(const AirTiming& timing) : timing_(timing) {}
    // The estimated end of the transmission that carries this frame.
    Time queued(size_t frame_bytes, Time now);
    Time air_time(size_t frame_bytes) const { return ax25::air_time(timing_, frame_bytes); }
    Time end() const { return end_; }

private:
    AirTiming timing_;
    Time end_ = 0;
};

} // namespace ax25
