// The TNC driver services over a serial device, a TCP byte stream or the
// built-in emulated TNC. Nothing here blocks for more than a few
// milliseconds once the link is open: reads and writes go through user-space
// buffers filled and drained with non-blocking calls, and a link that drops
// is reopened with back-off from within the station's own polling.
#include "platform/linux/tnc_link.h"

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
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/answer_wait.h"
#include "platform/linux/empty_poll_count.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/serial_device.h"
#include "platform/platform.h"
#include "tncemu/net.h"
#include "tncemu/tnc.h"
#include "tncemu/user_server.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int default_emulator_port = 6300;
constexpr unsigned default_baud = 9600;
constexpr int first_connect_timeout_ms = 5000;
constexpr milliseconds first_backoff{500};
constexpr milliseconds last_backoff{8000};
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

struct LinkForm {
    enum class Kind { emulator, tcp, serial } kind = Kind::emulator;
    std::string host;                 // tcp
    std::string device;               // serial
    int port = default_emulator_port; // emulator, tcp
    unsigned baud = default_baud;     // serial
};

bool parse_number(std::string_view text, long max, long* value) {
    if (text.empty() || text.size() > 6) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

bool parse_link_form(const std::string& text, LinkForm* out, std::string* error) {
    const std::string_view s = text;
    LinkForm parsed;
    long number = 0;
    if (s == "emulator" || s.starts_with("emulator:")) {
        if (s.size() > 8 && !parse_number(s.substr(9), 65535, &number)) {
            *error = "emulator port must be 0 to 65535";
            return false;
        }
        if (s.size() > 8) parsed.port = static_cast<int>(number);
    } else if (s.starts_with("tcp:")) {
        parsed.kind = LinkForm::Kind::tcp;
        // A host must be given (HOST:PORT): without a colon the endpoint would default it.
        const std::string_view rest = s.substr(4);
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos || !parse_number(rest.substr(colon + 1), 65535, &number) ||
            number == 0) {
            *error = "expected tcp:HOST:PORT with a port of 1 to 65535";
            return false;
        }
        if (!tncemu::net::parse_endpoint(rest, &parsed.host, &parsed.port)) {
            *error = "expected tcp:HOST:PORT, the host is missing";
            return false;
        }
    } else {
        parsed.kind = LinkForm::Kind::serial;
        size_t colon = s.rfind(':');
        std::string_view device = s;
        if (colon != std::string_view::npos && parse_number(s.substr(colon + 1), 999999, &number)) {
            if (!serial_baud_supported(static_cast<unsigned>(number))) {
                *error = "unsupported baud rate " + std::to_string(number);
                return false;
            }
            parsed.baud = static_cast<unsigned>(number);
            device = s.substr(0, colon);
        }
        if (device.empty()) {
            *error = "expected DEVICE[:BAUD], the device is missing";
            return false;
        }
        parsed.device = device;
    }
    *out = parsed;
    return true;
}

using tncemu::net::would_block;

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

// One opened TNC link, whatever carries it.
class Link {
public:
    virtual ~Link() = default;
    virtual bool open(std::string* error) = 0;
    virtual bool rx_waiting() = 0;
    virtual uint8_t read() = 0; // 0 when nothing has arrived
    virtual bool tx_ready() = 0;
    virtual void write(uint8_t c) = 0;
    virtual bool input_buffered() const = 0;
    virtual void add_poll_fds(std::vector<pollfd>& fds) const = 0;
    virtual void serve_poll(const std::vector<pollfd>& fds) = 0;
    virtual void flush() = 0;
    virtual void close_link() = 0;
    virtual bool up() const = 0;
    void pass_ended() { empties_.answered(true); }

protected:
    EmptyPollCount empties_;
};

// A byte stream on a descriptor: a serial device or a TCP connection.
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
            if (outage_) reopened();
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

    // An outage lasts from the loss of a working link until a reopened one
    // carries something: a far end that accepts and hangs up at once is
    // retried with growing back-off, and reported once.
    void drop(const std::string& why) {
        tx_len_ = 0; // what was not sent is lost with the line
        if (outage_) {
            abandon_attempt(why);
            return;
        }
        std::fprintf(stderr, "TNC link lost: %s; reopening\n", why.c_str());
        outage_ = true;
        failure_reported_ = false;
        close_fd();
        next_attempt_ = Clock::now() + backoff_;
    }

    void try_reopen() {
        const auto now = Clock::now();
        std::string why;
        if (connecting_) {
            const ConnectOutcome outcome = connect_outcome(fd_, 0, &why);
            if (outcome == ConnectOutcome::connected) {
                connecting_ = false;
                connected();
            } else if (outcome == ConnectOutcome::failed || now >= next_attempt_) {
                abandon_attempt(why);
            }
            return;
        }
        if (fd_ >= 0 || now < next_attempt_) return;
        bool pending = false;
        int fd = start_reopen(&why, &pending);
        if (fd < 0) {
            retry_later(why);
            return;
        }
        fd_ = fd;
        connecting_ = pending;
        if (pending) {
            next_attempt_ = now + backoff_; // the connect's own deadline
        } else {
            connected();
        }
    }

    void abandon_attempt(const std::string& why) {
        close_fd();
        retry_later(why);
    }

    void retry_later(const std::string& why) {
        if (!failure_reported_) std::fprintf(stderr, "TNC link: reopening failed: %s; trying on\n", why.c_str());
        failure_reported_ = true;
        backoff_ = std::min(backoff_ * 2, last_backoff);
        next_attempt_ = Clock::now() + backoff_;
    }

    void connected() { empties_.answered(true); } // a new line has no run of empty answers yet

    void reopened() {
        std::fprintf(stderr, "TNC link reopened\n");
        outage_ = false;
        backoff_ = first_backoff;
    }

    AnswerWait answer_;
    int fd_ = -1;
    bool connecting_ = false;
    bool outage_ = false;
    bool failure_reported_ = false;
    Clock::time_point next_attempt_{};
    milliseconds backoff_ = first_backoff;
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

// The emulated TNC in this process; its radio users are telnet sessions
// served from the station's own polling.
class EmulatorLink : public Link {
public:
    explicit EmulatorLink(int port) : port_(port) {}

    bool open(std::string* error) override {
        std::string why;
        if (!server_.listen("127.0.0.1", port_, &why)) {
            *error = "emulator on 127.0.0.1:" + std::to_string(port_) + ": " + why;
            return false;
        }
        return true;
    }

    bool rx_waiting() override {
        if (!tnc_.host_readable()) {
            // Telnet users' input reaches the TNC only when the server is
            // served: now and then while busy, waiting a little when idle.
            const auto now = Clock::now();
            if (empties_.should_wait()) {
                server_.pump(EmptyPollCount::wait_ms);
                last_pump_ = now;
            } else if (now - last_pump_ >= milliseconds(1)) {
                server_.pump(0);
                last_pump_ = now;
            }
        }
        bool waiting = tnc_.host_readable();
        empties_.answered(waiting);
        return waiting;
    }

    uint8_t read() override { return tnc_.host_read(); }

    bool tx_ready() override { return true; }
    void write(uint8_t c) override { tnc_.host_write(c); }
    bool input_buffered() const override { return tnc_.host_readable(); }
    void add_poll_fds(std::vector<pollfd>& fds) const override { server_.add_poll_fds(fds); }
    void serve_poll(const std::vector<pollfd>& fds) override { server_.service(fds); }
    void flush() override { server_.pump(0); }
    void close_link() override { server_.pump(0); }
    bool up() const override { return true; }

    tncemu::Tnc& tnc() { return tnc_; }
    int port() const { return server_.port(); }

private:
    int port_;
    tncemu::Tnc tnc_;
    tncemu::UserServer server_{tnc_}; // declared after the TNC it serves, so destroyed first
    Clock::time_point last_pump_{};
};

std::unique_ptr<Link> make_link(const LinkForm& form) {
    switch (form.kind) {
    case LinkForm::Kind::tcp: return std::make_unique<TcpLink>(form.host, form.port);
    case LinkForm::Kind::serial: return std::make_unique<SerialLink>(form.device, form.baud);
    case LinkForm::Kind::emulator: break;
    }
    return std::make_unique<EmulatorLink>(form.port);
}

LinkForm link_form;
std::string link_form_text = "emulator"; // as given, for messages
bool presence_tested = false;
std::unique_ptr<Link> current_link;

} // namespace

bool tnc_link_init(const std::string& link_text, std::string* error) {
    LinkForm parsed;
    std::string why;
    if (!parse_link_form(link_text, &parsed, &why)) {
        *error = "TNC link \"" + link_text + "\": " + why;
        return false;
    }
    tnc_link_close();
    link_form_text = link_text;
    link_form = parsed;
    presence_tested = false;
    return true;
}

bool tnc_link_input_buffered() { return current_link && current_link->input_buffered(); }

void tnc_link_pass_ended() {
    if (current_link) current_link->pass_ended();
}

void tnc_link_add_poll_fds(std::vector<pollfd>& fds) {
    if (current_link) current_link->add_poll_fds(fds);
}

void tnc_link_serve_poll(const std::vector<pollfd>& fds) {
    if (current_link) current_link->serve_poll(fds);
}

void tnc_link_flush() {
    if (current_link) current_link->flush();
}

void tnc_link_close() {
    if (current_link) current_link->close_link();
    current_link.reset();
}

bool tnc_link_up() { return current_link && current_link->up(); }

tncemu::Tnc* tnc_link_emulator() {
    auto* emulator = dynamic_cast<EmulatorLink*>(current_link.get());
    return emulator ? &emulator->tnc() : nullptr;
}

int tnc_link_emulator_port() {
    auto* emulator = dynamic_cast<EmulatorLink*>(current_link.get());
    return emulator ? emulator->port() : -1;
}

} // namespace linux_platform

using linux_platform::current_link;

bool pf_tnc_present() {
    using namespace linux_platform;
    if (presence_tested) return current_link != nullptr;
    presence_tested = true;
    auto opened = make_link(link_form);
    std::string why;
    if (!opened->open(&why)) {
        std::fprintf(stderr, "TNC link %s: %s\n", link_form_text.c_str(), why.c_str());
        return false;
    }
    current_link = std::move(opened);
    return true;
}

bool pf_tnc_rx_waiting() { return current_link && current_link->rx_waiting(); }

uint8_t pf_tnc_read() { return current_link ? current_link->read() : 0; }

// Without a link nothing is sent, and nothing is waited for either.
bool pf_tnc_tx_ready() { return !current_link || current_link->tx_ready(); }

void pf_tnc_write(uint8_t c) {
    if (current_link) current_link->write(c);
}
