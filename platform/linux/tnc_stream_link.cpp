// A TNC's byte stream on a descriptor: a serial device or a TCP connection.
// Nothing here blocks for more than a few milliseconds once the link is
// open: reads and writes go through user-space buffers filled and drained
// with non-blocking calls, and a link that drops is reopened with back-off
// from within the station's own polling.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/answer_wait.h"
#include "platform/linux/reopen_backoff.h"
#include "platform/linux/serial_device.h"
#include "platform/linux/tnc_links.h"
#include "tncemu/net.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tncemu::net::would_block;

constexpr int first_connect_timeout_ms = 5000;
constexpr int close_flush_ms = 1000;
constexpr size_t flush_threshold = 512;
// How long an answer to a command may take to start, and the pause that ends
// it: a TNC sends an answer without stopping, so three character times of
// quiet mean it is complete.
constexpr milliseconds answer_start{250};
constexpr milliseconds min_quiet_gap{2};
// A TCP link is taken to carry a TNC's serial line of this speed or faster.
constexpr unsigned tcp_line_baud = 9600;

std::chrono::microseconds quiet_gap(unsigned baud) {
    const std::chrono::microseconds three_characters{30'000'000 / std::max(baud, 1u)};
    return std::max<std::chrono::microseconds>(min_quiet_gap, three_characters);
}

void report_to_operator(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

enum class ConnectOutcome { pending, connected, failed };

// Waits up to timeout_ms for a non-blocking connect on fd to finish; *error
// says why it has not succeeded.
ConnectOutcome connect_outcome(int fd, int timeout_ms, std::string* error) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
        *error = "connect timed out";
        return ConnectOutcome::pending;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        *error = std::strerror(err);
        return ConnectOutcome::failed;
    }
    return ConnectOutcome::connected;
}

class StreamLink : public Link {
public:
    ~StreamLink() override { close_fd(); }

    bool open(std::string* error) override {
        fd_ = open_first(error);
        return fd_ >= 0;
    }

    bool rx_waiting() override {
        if (!input_buffered()) {
            flush(); // a command goes out before its answer is waited for
            poll_input();
            for (auto left = answer_.remaining(Clock::now()); !input_buffered() && up() && left > left.zero();
                 left = answer_.remaining(Clock::now())) {
                if (wait_for(POLLIN, left)) poll_input();
            }
            if (!input_buffered() && empties_.should_wait() && wait_for(POLLIN)) poll_input();
        }
        empties_.answered(input_buffered());
        return input_buffered();
    }

    uint8_t read() override {
        if (!input_buffered()) poll_input();
        return input_buffered() ? rx_[rx_pos_++] : 0;
    }

    bool tx_ready() override {
        if (!up()) {
            try_reopen();
            return true; // written bytes are discarded while the link is down
        }
        if (tx_len_ < tx_.size()) return true;
        flush();
        if (up() && tx_len_ == tx_.size() && wait_for(POLLOUT)) flush();
        return !up() || tx_len_ < tx_.size();
    }

    void write(uint8_t c) override {
        if (!up()) return;
        answer_.sent(c, Clock::now);
        if (tx_len_ == tx_.size()) flush();
        if (tx_len_ == tx_.size()) return; // written without waiting for tx_ready: no room
        tx_[tx_len_++] = c;
        if (tx_len_ >= flush_threshold) flush();
    }

    bool input_buffered() const override { return rx_pos_ < rx_len_; }

    void add_poll_fds(std::vector<pollfd>& fds) const override {
        if (fd_ < 0) return;
        short events = connecting_ ? POLLOUT : static_cast<short>(POLLIN | (tx_len_ > 0 ? POLLOUT : 0));
        fds.push_back({fd_, events, 0});
    }

    void serve_poll(const std::vector<pollfd>& fds) override {
        const auto own = std::ranges::find(fds, fd_, &pollfd::fd);
        const short revents = own == fds.end() ? 0 : own->revents;
        if (!up() || (revents & (POLLIN | POLLHUP | POLLERR))) poll_input(); // a link that is down is reopened from here too
        if (revents & POLLOUT) flush();
    }

    void flush() override {
        if (!up() || tx_len_ == 0) return;
        ssize_t n = is_socket() ? ::send(fd_, tx_.data(), tx_len_, MSG_NOSIGNAL) : ::write(fd_, tx_.data(), tx_len_);
        if (n > 0) {
            tx_len_ -= static_cast<size_t>(n);
            std::memmove(tx_.data(), tx_.data() + n, tx_len_);
        } else if (n < 0 && !would_block(errno)) {
            drop(std::strerror(errno));
        }
    }

    void close_link() override {
        const auto deadline = Clock::now() + milliseconds(close_flush_ms);
        while (up() && tx_len_ > 0 && Clock::now() < deadline) {
            if (wait_for(POLLOUT)) flush();
        }
        close_fd();
    }

    bool up() const override { return fd_ >= 0 && !connecting_; }

protected:
    explicit StreamLink(Clock::duration quiet_gap) : answer_(answer_start, quiet_gap) {}

    // Opens the link at start-up, waiting for it as long as that takes.
    virtual int open_first(std::string* error) = 0;
    // Starts reopening it without waiting; *pending when a connect is under way.
    virtual int start_reopen(std::string* error, bool* pending) = 0;
    virtual bool is_socket() const = 0;

private:
    // Reads what has arrived, or tries to reopen a link that is down.
    void poll_input() {
        if (!up()) {
            try_reopen();
            if (!up()) return;
        }
        if (input_buffered()) return;
        ssize_t n = ::read(fd_, rx_.data(), rx_.size());
        if (n > 0) {
            rx_pos_ = 0;
            rx_len_ = static_cast<size_t>(n);
            answer_.received(Clock::now());
            reopening_.carried();
        } else if (n == 0) {
            drop("closed by the other end");
        } else if (!would_block(errno)) {
            drop(std::strerror(errno));
        }
    }

    // Waits a little for the descriptor (or just that long while the link
    // is down); whether it became ready.
    bool wait_for(short events, Clock::duration most = milliseconds(EmptyPollCount::wait_ms)) {
        pollfd p{fd_, events, 0};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(most).count();
        const timespec limit{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        return ppoll(&p, fd_ >= 0 ? 1 : 0, &limit, nullptr) > 0;
    }

    void close_fd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        connecting_ = false;
    }

    void drop(const std::string& why) {
        tx_len_ = 0; // what was not sent is lost with the line
        close_fd();
        reopening_.lost(why, Clock::now());
    }

    void try_reopen() {
        const auto now = Clock::now();
        std::string why;
        if (connecting_) {
            const ConnectOutcome outcome = connect_outcome(fd_, 0, &why);
            if (outcome == ConnectOutcome::connected) {
                connecting_ = false;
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
            reopening_.attempt_failed(why, Clock::now());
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

    void abandon_attempt(const std::string& why) {
        close_fd();
        reopening_.attempt_failed(why, Clock::now());
    }

    void connected() { empties_.answered(true); } // a new line has no run of empty answers yet

    AnswerWait answer_;
    ReopenBackoff reopening_{report_to_operator};
    int fd_ = -1;
    bool connecting_ = false;
    std::array<uint8_t, 4096> rx_{};
    size_t rx_pos_ = 0, rx_len_ = 0;
    std::array<uint8_t, 4096> tx_{};
    size_t tx_len_ = 0;
};

class SerialLink : public StreamLink {
public:
    SerialLink(std::string device, unsigned baud) : StreamLink(quiet_gap(baud)), device_(std::move(device)) {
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

class TcpLink : public StreamLink {
public:
    TcpLink(std::string host, int port) : StreamLink(quiet_gap(tcp_line_baud)), host_(std::move(host)), port_(port) {}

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
            if (a->ai_addrlen > sizeof address_) continue;
            std::memcpy(&address_, a->ai_addr, a->ai_addrlen);
            address_len_ = a->ai_addrlen;
            bool pending = false;
            fd = start_connect(error, &pending);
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
        int fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::strerror(errno);
            return -1;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // the TNC's answers are small and awaited
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address_), address_len_) == 0) return fd;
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

std::unique_ptr<Link> make_serial_link(const std::string& device, unsigned baud) {
    return std::make_unique<SerialLink>(device, baud);
}

std::unique_ptr<Link> make_tcp_link(const std::string& host, int port) {
    return std::make_unique<TcpLink>(host, port);
}

} // namespace linux_platform
