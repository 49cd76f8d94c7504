// A TNC's byte stream on a descriptor: a serial device opened raw 8N1, or a
// TCP connection. Reads and writes go through a user-space send buffer and
// non-blocking calls, so nothing here blocks for more than a few
// milliseconds once the link is open; a link that drops is reopened with
// back-off from within the caller's own polling. The terminal-mode link and
// the host-mode driver both carry their bytes on it.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/tnc/driver_clock.h"
#include "platform/linux/tnc/reopen_backoff.h"

namespace linux_platform {

class StreamPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t buffer_size = 4096;

    // The reopening back-off runs on the clock given, which outlives the port.
    static std::unique_ptr<StreamPort> serial(const std::string& device, unsigned baud, const DriverClock& clock);
    static std::unique_ptr<StreamPort> tcp(const std::string& host, int port, const DriverClock& clock);

    virtual ~StreamPort();

    // Opens it at start-up, waiting for it as long as that takes.
    bool open(std::string* error);
    bool up() const { return fd_ >= 0 && !connecting_; }
    // Called each time a reopened link is up again.
    void on_reopened(std::function<void()> callback) { reopened_ = std::move(callback); }
    // The speed of the line behind it (a TCP link counts as a 9600-baud line).
    unsigned line_baud() const { return baud_; }

    // What has arrived, at most n bytes into buf; a link that is down is
    // reopened from here when an attempt is due. 0 when nothing came.
    size_t receive(uint8_t* buf, size_t n);
    // Queues bytes for sending; what does not fit is not queued (false).
    bool queue(const uint8_t* bytes, size_t n);
    size_t room() const { return tx_.size() - tx_len_; }
    size_t unsent() const { return tx_len_; }
    // Passes on queued bytes, without waiting.
    void flush();
    // Waits up to `most` for the descriptor (or just that long while the
    // link is down); whether it became ready.
    bool wait_for(short events, Clock::duration most);
    // Tries to reopen a link that is down, when an attempt is due.
    void try_reopen();

    void add_poll_fds(std::vector<pollfd>& fds) const;
    short revents(const std::vector<pollfd>& fds) const;
    // Passes on what is queued (waiting a short, bounded time) and closes.
    void close_link();

protected:
    StreamPort(unsigned baud, const DriverClock& clock);
    // Opens the link at start-up, waiting for it as long as that takes.
    virtual int open_first(std::string* error) = 0;
    // Starts reopening it without waiting; *pending when a connect is under way.
    virtual int start_reopen(std::string* error, bool* pending) = 0;
    virtual bool is_socket() const = 0;

private:
    void close_fd();
    void drop(const std::string& why);
    void abandon_attempt(const std::string& why);
    void connected();

    unsigned baud_;
    const DriverClock& clock_;
    ReopenBackoff reopening_;
    std::function<void()> reopened_;
    int fd_ = -1;
    bool connecting_ = false;
    std::array<uint8_t, buffer_size> tx_{};
    size_t tx_len_ = 0;
};

} // namespace linux_platform
