/*
 * Keeps a serial or TCP line open for a driver, holds outgoing bytes until the line takes them,
 * and reopens the line after a loss. open() makes the first connection and may block; after that,
 * receive() moves a reopening along one step per call without waiting for a connect. Failed reads
 * and writes both end in drop(), which discards the unsent bytes and starts the backoff. The two
 * port classes supply only the way a descriptor is opened and whether it is a socket.
 */
#include "platform/linux/tnc/stream_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/serial_device.h"
#include "tncemu/net.h"

namespace linux_platform {
namespace {

using std::chrono::milliseconds;
using tncemu::net::would_block;

// Applies to each address in turn, so a host with three silent addresses can hold up open() for 15
// s.
constexpr int first_connect_timeout_ms = 5000;
constexpr int close_flush_ms = 1000;
// A TCP link is taken to carry a TNC's serial line of this speed or faster.
constexpr unsigned tcp_line_baud = 9600;

void report_to_operator(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

enum class ConnectOutcome { pending, connected, failed };

// Waits up to timeout_ms for a non-blocking connect on fd to finish; *error
// says why it has not succeeded.
ConnectOutcome connect_outcome(int fd, int timeout_ms, std::string* error) {
    // A timeout and a failed poll() both count as pending. With a timeout of 0 this only looks,
    // which is how try_reopen() uses it.
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
        *error = "connect timed out";
        return ConnectOutcome::pending;
    }
    // A refused connect makes the descriptor ready too, so readiness alone proves nothing;
    // SO_ERROR holds the actual result.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        *error = std::strerror(err);
        return ConnectOutcome::failed;
    }
    return ConnectOutcome::connected;
}

// Opening a device succeeds or fails within the call, so a reopening is never left pending here.
class SerialPort : public StreamPort {
public:
    SerialPort(std::string device, unsigned baud, const DriverClock& clock)
        : StreamPort(baud, clock), device_(std::move(device)) {
        format_.baud = baud;
    }

protected:
    int open_first(std::string* error) override { return serial_open(device_, format_, error); }
    int start_reopen(std::string* error, bool* pending) override {
        *pending = false;
        return serial_open(device_, format_, error);
    }
    bool is_socket() const override { return false; }

private:
    std::string device_;
    SerialFormat format_; // 8N1
};

class TcpPort : public StreamPort {
public:
    TcpPort(std::string host, int port, const DriverClock& clock)
        : StreamPort(tcp_line_baud, clock), host_(std::move(host)), port_(port) {}

protected:
    // Resolves the host once (a later reopen must not wait for a name
    // server) and keeps the first address that answers.
    int open_first(std::string* error) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
        if (rc != 0) {
            *error = host_ + ": " + gai_strerror(rc);
            return -1;
        }
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            // An address larger than the storage would overrun it in the copy below.
            if (a->ai_addrlen > sizeof address_) continue;
            // start_connect() reads the address from this member. The loop ends at the first
            // address that connects, so that one stays stored for later reopenings.
            std::memcpy(&address_, a->ai_addr, a->ai_addrlen);
            address_len_ = a->ai_addrlen;
            bool pending = false;
            fd = start_connect(error, &pending);
            // A connect still unfinished at the timeout is given up like a refused one; setting fd
            // back to -1 lets the loop go on to the next address.
            if (fd >= 0 && pending &&
                connect_outcome(fd, first_connect_timeout_ms, error) != ConnectOutcome::connected) {
                ::close(fd);
                fd = -1;
            }
        }
        freeaddrinfo(found);
        return fd;
    }

    int start_reopen(std::string* error, bool* pending) override { return start_connect(error, pending); }
    bool is_socket() const override { return true; }

private:
    int start_connect(std::string* error, bool* pending) {
        *pending = false;
        // Non-blocking, so that connect() returns at once and a reopening doesn't stall the
        // caller.
        int fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::strerror(errno);
            return -1;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // the TNC's answers are small and awaited
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address_), address_len_) == 0) return fd;
        // The connect is under way, not failed: the descriptor is returned and connect_outcome()
        // fetches the result later.
        if (errno == EINPROGRESS) {
            *pending = true;
            return fd;
        }
        *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }

    std::string host_;
    int port_;
    sockaddr_storage address_{};
    socklen_t address_len_ = 0;
};

} // namespace

std::unique_ptr<StreamPort> StreamPort::serial(const std::string& device, unsigned baud, const DriverClock& clock) {
    return std::make_unique<SerialPort>(device, baud, clock);
}

std::unique_ptr<StreamPort> StreamPort::tcp(const std::string& host, int port, const DriverClock& clock) {
    return std::make_unique<TcpPort>(host, port, clock);
}

StreamPort::StreamPort(unsigned baud, const DriverClock& clock)
    : baud_(baud), clock_(clock), reopening_(report_to_operator) {}

StreamPort::~StreamPort() { close_fd(); }

bool StreamPort::open(std::string* error) {
    fd_ = open_first(error);
    return fd_ >= 0;
}

// The buffer size n must not be 0, because a read of 0 bytes is taken as the other end hanging up.
// An error that merely means "nothing there yet" keeps the link; other errors drop it.
size_t StreamPort::receive(uint8_t* buf, size_t n) {
    if (!up()) {
        try_reopen();
        if (!up()) return 0;
    }
    const ssize_t got = ::read(fd_, buf, n);
    if (got > 0) {
        // Only received bytes end an outage; a connect that succeeds isn't enough.
        reopening_.carried();
        return static_cast<size_t>(got);
    }
    if (got == 0)
        drop("closed by the other end");
    else if (!would_block(errno))
        drop(std::strerror(errno));
    return 0;
}

// Takes all n bytes or none, so a frame is never queued in part. On false the caller still has the
// bytes and must offer them again.
bool StreamPort::queue(const uint8_t* bytes, size_t n) {
    if (n > room()) flush();
    if (n > room()) return false;
    std::memcpy(tx_.data() + tx_len_, bytes, n);
    tx_len_ += n;
    return true;
}

void StreamPort::flush() {
    if (!up() || tx_len_ == 0) return;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which would by default end the process. send() works on sockets only, hence write() for the
    // serial line.
    ssize_t n = is_socket() ? ::send(fd_, tx_.data(), tx_len_, MSG_NOSIGNAL) : ::write(fd_, tx_.data(), tx_len_);
    if (n > 0) {
        tx_len_ -= static_cast<size_t>(n);
        // The line may take only part: if 60 of 100 bytes went out, the other 40 move to the
        // front. The ranges can overlap, so memcpy would not do.
        std::memmove(tx_.data(), tx_.data() + n, tx_len_);
    } else if (n < 0 && !would_block(errno)) {
        drop(std::strerror(errno));
    }
}

bool StreamPort::wait_for(short events, Clock::duration most) {
    pollfd p{fd_, events, 0};
    // ppoll() takes nanoseconds, so a wait of 250 microseconds isn't rounded to whole
    // milliseconds. It rejects negative times, so a wait already overdue becomes zero.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(most, Clock::duration::zero()));
    const timespec limit{static_cast<time_t>(ns.count() / 1'000'000'000),
                         static_cast<long>(ns.count() % 1'000'000'000)};
    // Without a descriptor this simply sleeps for the given time and returns false, so a caller's
    // loop doesn't spin while the line is down.
    return ppoll(&p, fd_ >= 0 ? 1 : 0, &limit, nullptr) > 0;
}

void StreamPort::add_poll_fds(std::vector<pollfd>& fds) const {
    if (fd_ < 0) return;
    // A connect in progress announces its end by becoming writable. On an open line POLLOUT is
    // asked for only with bytes unsent, as an idle line is nearly always writable and would wake
    // the poll at once.
    const auto events = static_cast<short>(connecting_ ? POLLOUT : POLLIN | (tx_len_ > 0 ? POLLOUT : 0));
    fds.push_back({fd_, events, 0});
}

// Finds the port's entry by descriptor, since others share the list; 0 if it has none.
short StreamPort::revents(const std::vector<pollfd>& fds) const {
    if (fd_ < 0) return 0;
    const auto own = std::ranges::find(fds, fd_, &pollfd::fd);
    return own == fds.end() ? short{0} : own->revents;
}

void StreamPort::close_link() {
    const auto deadline = clock_.now() + milliseconds(close_flush_ms);
    // Waits in steps of 1 ms so that the deadline is checked between them. A flush that fails
    // drops the link, which ends the loop as well.
    while (up() && tx_len_ > 0 && clock_.now() < deadline) {
        if (wait_for(POLLOUT, milliseconds(1))) flush();
    }
    close_fd();
}

// May be called again on a closed port, as the destructor does after close_link(): the -1 prevents
// a second close of a number that may by then belong to another descriptor.
void StreamPort::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = false;
}

void StreamPort::drop(const std::string& why) {
    tx_len_ = 0; // what was not sent is lost with the line
    close_fd();
    reopening_.lost(why, clock_.now());
}

void StreamPort::try_reopen() {
    const auto now = clock_.now();
    std::string why;
    if (connecting_) {
        const ConnectOutcome outcome = connect_outcome(fd_, 0, &why);
        if (outcome == ConnectOutcome::connected) {
            connecting_ = false;
            // The outage isn't over yet; carried() declares that once bytes arrive.
            connected();
        } else if (outcome == ConnectOutcome::failed || reopening_.attempt_due(now)) {
            abandon_attempt(why);
        }
        return;
    }
    if (fd_ >= 0 || !reopening_.attempt_due(now)) return;
    bool pending = false;
    int fd = start_reopen(&why, &pending);
    if (fd < 0) {
        reopening_.attempt_failed(why, clock_.now());
        return;
    }
    fd_ = fd;
    connecting_ = pending;
    if (pending) {
        reopening_.attempt_started(now);
    } else {
        connected();
    }
}

void StreamPort::abandon_attempt(const std::string& why) {
    close_fd();
    reopening_.attempt_failed(why, clock_.now());
}

void StreamPort::connected() {
    if (reopened_) reopened_();
}

} // namespace linux_platform
