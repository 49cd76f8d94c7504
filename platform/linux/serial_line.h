// What stands behind the registers of an emulated UART: a host serial
// device, or a device simulated in this process (the temperature sensor).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/linux/serial_device.h"

namespace linux_platform {

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Line control as the UART was programmed (rate, word length, parity, stop bits).
    virtual void set_format(const SerialFormat& format) = 0;
    // Modem control outputs.
    virtual void set_modem_lines(bool dtr, bool rts) = 0;
    // A byte has arrived and can be taken with receive().
    virtual bool input_waiting() = 0;
    virtual uint8_t receive() = 0; // 0 when nothing has arrived
    // The line takes a byte now.
    virtual bool can_send() = 0;
    virtual void send(uint8_t byte) = 0;
    // The device hung up or failed and will never answer again.
    virtual bool gone() const { return false; }
};

// The simulated temperature sensor behind the device name "sim".
std::unique_ptr<SerialLine> make_simulated_sensor();

} // namespace linux_platform
