// A Radio that hands each frame to a KISS TNC as a data frame, and
// estimates when the TNC will have sent it from the port's parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "ax25/air_time.h"
#include "ax25/ax25_link.h"

namespace ax25 {

class KissRadio : public Radio {
public:
    // write: the bytes for the TNC's line, KISS-framed.
    KissRadio(uint8_t kiss_port, const AirTiming& timing, std::function<void(std::string_view)> write)
        : port_(kiss_port), air_(timing), write_(std::move(write)) {}

    Time transmit(const Frame& frame, Time now) override;
    Time air_time(size_t frame_bytes) const override { return air_.air_time(frame_bytes); }
    Time air_end() const { return air_.end(); }

private:
    uint8_t port_;
    AirEstimate air_;
    std::function<void(std::string_view)> write_;
};

} // namespace ax25
