// The test's I/O ports. No device sits behind any port yet: a read gives
// what an empty PC bus gives (0xFF, so a station polling a UART's line
// status sees a dead port at once instead of waiting on a clock that stands
// still), and writes go nowhere. The simulated temperature sensor will
// answer here, on the I/O base a test gives it.
#include "platform/platform.h"

namespace {

constexpr uint8_t empty_bus = 0xFF;

} // namespace

void pf_port_write(uint16_t, uint8_t) {}
uint8_t pf_port_read(uint16_t) { return empty_bus; }
