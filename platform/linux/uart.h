// The UART registers behind pf_port_read and pf_port_write: how a
// programmed divisor latch and line control register become a host line
// format.
#pragma once

#include <cstdint>

#include "platform/linux/serial_device.h"

namespace linux_platform {

// The format an 8250 runs with the line control register lcr and the
// divisor latch divisor (115200 / divisor bit/s, taken to the nearest
// standard rate); divisor 0 leaves the rate at unset_baud.
SerialFormat uart_line_format(uint8_t lcr, uint16_t divisor, unsigned unset_baud);

} // namespace linux_platform
