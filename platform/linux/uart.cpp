// The registers of 8250-compatible UARTs at their I/O bases, each backed by
// a host serial device (or a simulated one). Programming the divisor latch,
// line control and modem control sets up the host device; the line status
// register tells what has arrived and whether a byte can be sent.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/empty_poll_count.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/serial_device.h"
#include "platform/linux/serial_line.h"
#include "platform/linux/uart.h"
#include "platform/platform.h"
#include "tncemu/net.h"

namespace linux_platform {
namespace {

// Register offsets from the base, and their bits.
constexpr unsigned reg_data = 0; // receive / transmit; divisor low with DLAB
constexpr unsigned reg_ier = 1;  // interrupt enable; divisor high with DLAB
constexpr unsigned reg_iir = 2;  // interrupt identification (read)
constexpr unsigned reg_lcr = 3;  // line control
constexpr unsigned reg_mcr = 4;  // modem control
constexpr unsigned reg_lsr = 5;  // line status
constexpr unsigned reg_scratch = 7;
constexpr unsigned register_count = 8;

constexpr uint8_t lcr_dlab = 0x80, lcr_stick_parity = 0x20, lcr_even_parity = 0x10, lcr_parity = 0x08,
                  lcr_two_stop_bits = 0x04, lcr_word_length = 0x03;
constexpr uint8_t mcr_dtr = 0x01, mcr_rts = 0x02;
constexpr uint8_t lsr_data_ready = 0x01, lsr_transmitter_empty = 0x60; // THRE and TEMT
constexpr uint8_t iir_none_pending = 0x01;
constexpr uint8_t unmapped_port = 0xFF;
constexpr unsigned uart_clock_baud = 115200; // 1.8432 MHz / 16

// Nothing ever arrives and what is sent goes nowhere: a device that could
// not be opened, or one that has gone.
class SilentLine : public SerialLine {
public:
    void set_format(const SerialFormat&) override {}
    void set_modem_lines(bool, bool) override {}
    bool input_waiting() override { return false; }
    uint8_t receive() override { return 0; }
    bool can_send() override { return true; }
    void send(uint8_t) override {}
};

class HostLine : public SerialLine {
public:
    HostLine(uint16_t base, int fd) : base_(base), fd_(fd) {}
    ~HostLine() override { close(fd_); }
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    void set_format(const SerialFormat& format) override {
        std::string why;
        if (!serial_set_format(fd_, format, &why)) std::fprintf(stderr, "UART: %s\n", why.c_str());
    }

    void set_modem_lines(bool dtr, bool rts) override { serial_set_modem_lines(fd_, dtr, rts); }

    // Polled in tight loops while the station waits for an answer; after
    // many empty answers each check waits up to a millisecond.
    bool input_waiting() override {
        fill();
        if (pos_ == len_ && empties_.should_wait()) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, EmptyPollCount::wait_ms);
            fill();
        }
        empties_.answered(pos_ < len_);
        return pos_ < len_;
    }

    uint8_t receive() override {
        fill();
        return pos_ < len_ ? rx_[pos_++] : 0;
    }

    bool can_send() override {
        push_pending();
        return pending_ < 0;
    }

    void send(uint8_t byte) override {
        push_pending();
        if (pending_ < 0) pending_ = byte;
        push_pending();
    }

    bool gone() const override { return gone_; }

private:
    // A device that hung up or failed is given up: poll() would report it at
    // once for ever, and the wait in input_waiting() would no longer hold
    // back a station that keeps asking.
    void fill() {
        if (pos_ < len_ || gone_) return;
        ssize_t n = read(fd_, rx_.data(), rx_.size());
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        } else if (n == 0 || !tncemu::net::would_block(errno)) {
            std::fprintf(stderr, "UART %Xh: %s; nothing more will arrive on it\n", base_,
                         n == 0 ? "the device hung up" : std::strerror(errno));
            gone_ = true;
        }
    }

    // The transmit holding register: one byte that waits while the device
    // cannot take it.
    void push_pending() {
        if (pending_ < 0) return;
        uint8_t byte = static_cast<uint8_t>(pending_);
        ssize_t n = write(fd_, &byte, 1);
        if (n == 1 || (n < 0 && !tncemu::net::would_block(errno))) pending_ = -1;
    }

    uint16_t base_;
    int fd_;
    bool gone_ = false;
    std::array<uint8_t, 256> rx_{};
    size_t pos_ = 0, len_ = 0;
    int pending_ = -1;
    EmptyPollCount empties_;
};

} // namespace

SerialFormat uart_line_format(uint8_t lcr, uint16_t divisor, unsigned unset_baud) {
    SerialFormat f;
    f.baud = divisor != 0 ? serial_nearest_baud(uart_clock_baud / divisor) : unset_baud;
    f.data_bits = 5 + (lcr & lcr_word_length);
    f.stop_bits = (lcr & lcr_two_stop_bits) ? 2 : 1;
    if (!(lcr & lcr_parity))
        f.parity = 'N';
    else if (lcr & lcr_stick_parity)
        f.parity = (lcr & lcr_even_parity) ? 'S' : 'M';
    else
        f.parity = (lcr & lcr_even_parity) ? 'E' : 'O';
    return f;
}

namespace {

std::unique_ptr<SerialLine> open_line(uint16_t base, const std::string& device) {
    if (device == "sim") return make_simulated_sensor();
    std::string why;
    int fd = serial_open(device, SerialFormat{}, &why);
    if (fd < 0) {
        std::fprintf(stderr, "UART %Xh: %s; nothing will arrive on it\n", base, why.c_str());
        return std::make_unique<SilentLine>();
    }
    return std::make_unique<HostLine>(base, fd);
}

class Uart {
public:
    Uart(uint16_t base, std::string device) : base_(base), device_(std::move(device)) {}

    void write(unsigned reg, uint8_t value) {
        SerialLine& l = line();
        const bool dlab = lcr_ & lcr_dlab;
        switch (reg) {
        case reg_data:
            if (dlab)
                divisor_low_ = value;
            else
                l.send(value);
            break;
        case reg_ier:
            if (dlab)
                divisor_high_ = value;
            else
                ier_ = value;
            break;
        case reg_lcr:
            lcr_ = value;
            // The divisor and format take effect once the latch is closed.
            if (!(value & lcr_dlab)) l.set_format(format());
            break;
        case reg_mcr:
            mcr_ = value;
            l.set_modem_lines(value & mcr_dtr, value & mcr_rts);
            break;
        case reg_scratch: scratch_ = value; break;
        default: break; // FIFO control, and the status registers, which are read only
        }
    }

    uint8_t read(unsigned reg) {
        SerialLine& l = line();
        const bool dlab = lcr_ & lcr_dlab;
        switch (reg) {
        case reg_data: return dlab ? divisor_low_ : l.receive();
        case reg_ier: return dlab ? divisor_high_ : ier_;
        case reg_iir: return iir_none_pending;
        case reg_lcr: return lcr_;
        case reg_mcr: return mcr_;
        case reg_lsr:
            return static_cast<uint8_t>((l.input_waiting() ? lsr_data_ready : 0) |
                                        (l.can_send() ? lsr_transmitter_empty : 0));
        case reg_scratch: return scratch_;
        default: return 0; // modem status: no modem lines are reported
        }
    }

private:
    // The device is opened at the first access to any register; once it
    // has gone it is closed and the UART behaves as one whose device could
    // not be opened.
    SerialLine& line() {
        if (!line_)
            line_ = open_line(base_, device_);
        else if (line_->gone())
            line_ = std::make_unique<SilentLine>();
        return *line_;
    }

    SerialFormat format() {
        const SerialFormat f = uart_line_format(lcr_, static_cast<uint16_t>(divisor_high_ << 8 | divisor_low_), baud_);
        baud_ = f.baud;
        return f;
    }

    uint16_t base_;
    std::string device_;
    std::unique_ptr<SerialLine> line_;
    unsigned baud_ = SerialFormat{}.baud;
    uint8_t divisor_low_ = 0, divisor_high_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
};

struct Mapping {
    uint16_t base;
    std::unique_ptr<Uart> uart;
};

std::vector<Mapping>& mappings() {
    static std::vector<Mapping> table = [] {
        std::vector<Mapping> t;
        const std::pair<uint16_t, const char*> defaults[] = {{0x3F8, "/dev/ttyS0"},
                                                             {0x2F8, "/dev/ttyS1"},
                                                             {0x3E8, "/dev/ttyS2"},
                                                             {0x2E8, "/dev/ttyS3"}};
        for (const auto& [base, device] : defaults) t.push_back({base, std::make_unique<Uart>(base, device)});
        return t;
    }();
    return table;
}

Mapping* find_mapping(uint16_t port) {
    for (Mapping& m : mappings()) {
        if (port >= m.base && static_cast<unsigned>(port - m.base) < register_count) return &m;
    }
    return nullptr;
}

} // namespace

namespace {

// A sensor outdoors. It answers the request byte "s" with 0 and its count,
// high byte first, as the real one does, once the line runs at 19200 bit/s
// 8N1 (at another format it hears nothing it understands). The count
// follows the hour of the station clock, coldest before dawn and warmest in
// the afternoon (about 4.5 to 15.8 degrees), with a slow wander on top, so
// that it changes by a few counts a minute.
class SimulatedSensor : public SerialLine {
public:
    void set_format(const SerialFormat& f) override {
        understood_ = f.baud == 19200 && f.data_bits == 8 && f.parity == 'N' && f.stop_bits == 1;
    }
    void set_modem_lines(bool, bool) override {}
    bool input_waiting() override { return !answer_.empty(); }
    uint8_t receive() override {
        if (answer_.empty()) return 0;
        const uint8_t byte = answer_.front();
        answer_.pop_front();
        return byte;
    }
    bool can_send() override { return true; }
    void send(uint8_t byte) override {
        if (byte != 's' || !understood_) return;
        const uint16_t count = count_now();
        answer_.insert(answer_.end(), {0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)});
    }

private:
    static uint16_t count_now() {
        PfTime t{};
        pf_get_time(&t);
        const double minutes = t.hour * 60 + t.minute + t.second / 60.0;
        constexpr double day = 24 * 60, warmest = 15 * 60, wander = 97, pi = 3.14159265358979;
        const double count =
            11764 + 500 * std::cos(2 * pi * (minutes - warmest) / day) + 25 * std::sin(2 * pi * minutes / wander);
        return static_cast<uint16_t>(std::lround(count));
    }

    bool understood_ = false;
    std::deque<uint8_t> answer_;
};

} // namespace

std::unique_ptr<SerialLine> make_simulated_sensor() { return std::make_unique<SimulatedSensor>(); }

bool uart_map(uint16_t base, const std::string& device, std::string* error) {
    if (device.empty()) {
        *error = "UART device missing";
        return false;
    }
    // Base 0 is what the station's configuration means by "no sensor"; the
    // registers must end within the 16-bit I/O space.
    constexpr unsigned highest_base = 0x10000 - register_count;
    if (base == 0 || base > highest_base) {
        char text[64];
        std::snprintf(text, sizeof text, "UART base must be 1 to %Xh", highest_base);
        *error = text;
        return false;
    }
    auto& table = mappings();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->base == base) {
            it->uart = std::make_unique<Uart>(base, device);
            return true;
        }
        const unsigned distance = it->base > base ? it->base - base : base - it->base;
        if (distance < register_count) {
            char text[64];
            std::snprintf(text, sizeof text, "UART base %Xh overlaps the one at %Xh", base, it->base);
            *error = text;
            return false;
        }
    }
    table.push_back({base, std::make_unique<Uart>(base, device)});
    return true;
}

} // namespace linux_platform

void pf_port_write(uint16_t port, uint8_t value) {
    if (auto* m = linux_platform::find_mapping(port)) m->uart->write(port - m->base, value);
}

uint8_t pf_port_read(uint16_t port) {
    auto* m = linux_platform::find_mapping(port);
    return m ? m->uart->read(port - m->base) : linux_platform::unmapped_port;
}
