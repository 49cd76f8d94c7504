// The TNC drivers behind the driver services, one kind for each way a TNC
// is reached. Each kind is a unit of its own that implements TncDriver and
// is made by its make_ function here; link.cpp picks the kind by the
// link's form and forwards the driver services and the machine's calls to
// the driver it made.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/empty_poll_count.h"
#include "platform/linux/tnc/driver_clock.h"

namespace tncemu {
class Tnc;
}

namespace linux_platform {

class StreamPort;
struct KissSettings;

// One opened TNC driver, whatever carries its TNC.
class TncDriver {
public:
    virtual ~TncDriver() = default;
    // Opens it at start-up; false (with *error) is the missing driver.
    virtual bool open(std::string* error) = 0;
    // The driver services.
    virtual bool rx_waiting() = 0;
    virtual uint8_t read() = 0; // 0 when nothing has arrived
    virtual bool tx_ready() = 0;
    virtual void write(uint8_t c) = 0;
    // What link.h offers the machine, driver by driver.
    virtual bool input_buffered() const = 0;
    virtual void add_poll_fds(std::vector<pollfd>& fds) const = 0;
    virtual void serve_poll(const std::vector<pollfd>& fds) = 0;
    virtual void flush() = 0;
    virtual void close_link() = 0;
    virtual bool up() const = 0;
    // How soon the driver must be served again even if none of its
    // descriptors becomes ready (a poll of the TNC falls due), read on its
    // own clock; duration::max() for never.
    virtual DriverClock::Clock::duration service_due_in() const = 0;
    virtual void pass_ended() { empties_.answered(true); }
    // The link can be served within the idle wait without the station: it
    // says by input_buffered() when the station has something to read.
    virtual bool served_while_idle() const { return false; }

protected:
    EmptyPollCount empties_;
};

// terminal_driver.cpp: a terminal-mode TNC's byte stream passed through,
// on a serial device opened raw 8N1 or on a TCP connection.
// Each driver reads the time from the clock it is given, which outlives it.
std::unique_ptr<TncDriver> make_terminal_serial_driver(const std::string& device, unsigned baud,
                                                       const DriverClock& clock);
std::unique_ptr<TncDriver> make_terminal_tcp_driver(const std::string& host, int port, const DriverClock& clock);

// hostmode_driver.cpp: a TNC driven in its host mode over a serial device
// or a TCP connection.
std::unique_ptr<TncDriver> make_hostmode_serial_driver(const std::string& device, unsigned baud,
                                                       const DriverClock& clock);
std::unique_ptr<TncDriver> make_hostmode_tcp_driver(const std::string& host, int port, const DriverClock& clock);

// agw_driver.cpp: a soft TNC (Direwolf) over its AGW interface on TCP.
std::unique_ptr<TncDriver> make_agw_driver(const std::string& host, int port, const DriverClock& clock);

// kiss_driver.cpp: a KISS TNC (a hardware TNC on a serial line, Direwolf's
// KISS TCP port) with the station's own AX.25 data link.
std::unique_ptr<TncDriver> make_kiss_driver(std::unique_ptr<StreamPort> port, const KissSettings& settings,
                                            const DriverClock& clock);

// emulator_driver.cpp: the emulated TNC in this process, its radio users
// telnet sessions on 127.0.0.1:port (0 picks a free port).
std::unique_ptr<TncDriver> make_emulator_driver(int port, const DriverClock& clock);
// The emulator's TNC and its telnet port; nullptr and -1 for another driver.
tncemu::Tnc* emulator_tnc(TncDriver* driver);
int emulator_port(const TncDriver* driver);

} // namespace linux_platform
