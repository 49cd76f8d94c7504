/*
 * Hands out one shared clock that reads steady_clock afresh at each now().
 */
#include "platform/linux/tnc/driver_clock.h"

namespace linux_platform {
namespace {

class SteadyClock : public DriverClock {
public:
    Clock::time_point now() const override { return Clock::now(); }
};

} // namespace

const DriverClock& DriverClock::steady() {
    // Static because drivers keep the returned reference after this call ends.
    static const SteadyClock clock;
    return clock;
}

} // namespace linux_platform
