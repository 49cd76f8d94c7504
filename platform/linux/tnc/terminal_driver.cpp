// A terminal-mode TNC's byte stream, passed through as it is: the station's
// bytes go out as written, and after each command the link waits for the
// answer before it reports that nothing has arrived.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "platform/linux/tnc/answer_wait.h"
#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/stream_port.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t flush_threshold = 512;
// How long an answer to a command may take to start, and the pause that ends
// it: a TNC sends an answer without stopping, so three character times of
// quiet mean it is complete.
constexpr milliseconds answer_start{250};
constexpr milliseconds min_quiet_gap{2};
// Between passes the station is let go on this often, so that what a
// terminal-mode TNC shows on the selected channel is read in time.
constexpr milliseconds pass_interval{5};

std::chrono::microseconds quiet_gap(unsigned baud) {
    const std::chrono::microseconds three_characters{30'000'000 / std::max(baud, 1u)};
    return std::max<std::chrono::microseconds>(min_quiet_gap, three_characters);
}

class TerminalDriver : public TncDriver {
public:
    TerminalDriver(std::unique_ptr<StreamPort> port, const DriverClock& clock)
        : port_(std::move(port)), clock_(clock), answer_(answer_start, quiet_gap(port_->line_baud())) {
        port_->on_reopened([this] {
            empties_.answered(true); // a new line has no run of empty answers yet
            // The station waits for the answer to its last command without a
            // time limit; if the old line took that command or its answer
            // with it, the new line gets the command again. Its answer lines
            // start with "*", which the station never takes for a command
            // should the old line have delivered the answer after all.
            if (answer_due_) port_->queue(reinterpret_cast<const uint8_t*>(command_.data()), command_.size());
        });
    }

    bool open(std::string* error) override { return port_->open(error); }

    bool rx_waiting() override {
        if (!input_buffered()) {
            port_->flush(); // a command goes out before its answer is waited for
            poll_input();
            for (auto left = answer_.remaining(clock_.now()); !input_buffered() && up() && left > left.zero();
                 left = answer_.remaining(clock_.now())) {
                if (port_->wait_for(POLLIN, left)) poll_input();
            }
            if (!input_buffered() && empties_.should_wait() &&
                port_->wait_for(POLLIN, milliseconds(EmptyPollCount::wait_ms)))
                poll_input();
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
            port_->try_reopen();
            return true; // written bytes are discarded while the link is down
        }
        if (port_->room() > 0) return true;
        port_->flush();
        if (up() && port_->room() == 0 && port_->wait_for(POLLOUT, milliseconds(EmptyPollCount::wait_ms)))
            port_->flush();
        return !up() || port_->room() > 0;
    }

    // The last command (ESC ... CR) the station wrote is kept, whether the
    // line was up or not, until something arrives after it.
    void write(uint8_t c) override {
        if (answer_.sent(c, [this] { return clock_.now(); })) {
            command_ = "\x1b" + answer_.command() + "\r";
            answer_due_ = true;
        }
        if (!up()) return;
        port_->queue(&c, 1); // written without waiting for tx_ready: without room it is lost
        if (port_->unsent() >= flush_threshold) port_->flush();
    }

    bool input_buffered() const override { return rx_pos_ < rx_len_; }

    void add_poll_fds(std::vector<pollfd>& fds) const override { port_->add_poll_fds(fds); }

    void serve_poll(const std::vector<pollfd>& fds) override {
        const short revents = port_->revents(fds);
        if (!up() || (revents & (POLLIN | POLLHUP | POLLERR)))
            poll_input(); // a link that is down is reopened from here too
        if (revents & POLLOUT) port_->flush();
    }

    Clock::duration service_due_in() const override { return pass_interval; }

    void flush() override { port_->flush(); }
    void close_link() override { port_->close_link(); }
    bool up() const override { return port_->up(); }

private:
    // Reads what has arrived, or tries to reopen a link that is down.
    void poll_input() {
        if (input_buffered()) return;
        const size_t n = port_->receive(rx_.data(), rx_.size());
        if (n == 0) return;
        answer_due_ = false;
        rx_pos_ = 0;
        rx_len_ = n;
        answer_.received(clock_.now());
    }

    std::unique_ptr<StreamPort> port_;
    const DriverClock& clock_;
    AnswerWait answer_;
    std::array<uint8_t, StreamPort::buffer_size> rx_{};
    size_t rx_pos_ = 0, rx_len_ = 0;
    std::string command_;
    bool answer_due_ = false;
};

} // namespace

std::unique_ptr<TncDriver> make_terminal_serial_driver(const std::string& device, unsigned baud,
                                                       const DriverClock& clock) {
    return std::make_unique<TerminalDriver>(StreamPort::serial(device, baud, clock), clock);
}

std::unique_ptr<TncDriver> make_terminal_tcp_driver(const std::string& host, int port, const DriverClock& clock) {
    return std::make_unique<TerminalDriver>(StreamPort::tcp(host, port, clock), clock);
}

} // namespace linux_platform
