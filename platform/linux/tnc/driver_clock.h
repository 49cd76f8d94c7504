// Where a TNC driver reads the time: the host's steady clock, or a clock a
// test moves, so that the drivers' timers (the host-mode poll schedule, the
// waits for a terminal-mode answer, the reopening back-off, the AGW
// driver's waits) are tried by moving time rather than by waiting for it.
// The drivers still wait on their descriptors in real time; only what is
// due when is read from here.
#pragma once

#include <chrono>

namespace linux_platform {

class DriverClock {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~DriverClock() = default;
    virtual Clock::time_point now() const = 0;
    // The host's steady clock, the one every driver runs on outside tests.
    static const DriverClock& steady();
};

} // namespace linux_platform
