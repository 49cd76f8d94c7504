// The kinds of TNC link behind the driver services. Each kind is a unit of
// its own that implements Link and is made by its make_ function here;
// tnc_link.cpp picks the kind by the link's form and forwards the driver
// services and the machine's calls to it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/empty_poll_count.h"

namespace tncemu {
class Tnc;
}

namespace linux_platform {

// One opened TNC link, whatever carries it.
class Link {
public:
    virtual ~Link() = default;
    // Opens it at start-up; false (with *error) is the missing driver.
    virtual bool open(std::string* error) = 0;
    // The driver services.
    virtual bool rx_waiting() = 0;
    virtual uint8_t read() = 0; // 0 when nothing has arrived
    virtual bool tx_ready() = 0;
    virtual void write(uint8_t c) = 0;
    // What tnc_link.h offers the machine, link by link.
    virtual bool input_buffered() const = 0;
    virtual void add_poll_fds(std::vector<pollfd>& fds) const = 0;
    virtual void serve_poll(const std::vector<pollfd>& fds) = 0;
    virtual void flush() = 0;
    virtual void close_link() = 0;
    virtual bool up() const = 0;
    // When the link must be served again even if none of its descriptors
    // becomes ready (a poll of the TNC falls due); time_point::max() for never.
    virtual std::chrono::steady_clock::time_point next_service(std::chrono::steady_clock::time_point now) const = 0;
    virtual void pass_ended() { empties_.answered(true); }
    // The link can be served within the idle wait without the station: it
    // says by input_buffered() when the station has something to read.
    virtual bool served_while_idle() const { return false; }

protected:
    EmptyPollCount empties_;
};

// tnc_stream_link.cpp: a serial device opened raw 8N1, or a TCP connection.
std::unique_ptr<Link> make_serial_link(const std::string& device, unsigned baud);
std::unique_ptr<Link> make_tcp_link(const std::string& host, int port);

// tnc_hostmode_link.cpp: a TNC driven in its host mode over a serial device
// or a TCP connection.
std::unique_ptr<Link> make_hostmode_serial_link(const std::string& device, unsigned baud);
std::unique_ptr<Link> make_hostmode_tcp_link(const std::string& host, int port);

// tnc_agw_link.cpp: a soft TNC (Direwolf) over its AGW interface on TCP.
std::unique_ptr<Link> make_agw_link(const std::string& host, int port);

// tnc_emulator_link.cpp: the emulated TNC in this process, its radio users
// telnet sessions on 127.0.0.1:port (0 picks a free port).
std::unique_ptr<Link> make_emulator_link(int port);
// The emulator's TNC and its telnet port; nullptr and -1 for another link.
tncemu::Tnc* emulator_tnc(Link* link);
int emulator_port(const Link* link);

} // namespace linux_platform
