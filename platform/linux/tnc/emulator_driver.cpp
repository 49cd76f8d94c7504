// The emulated TNC in this process; its radio users are telnet sessions
// served from the station's own polling.
#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/driver.h"
#include "tncemu/box.h"
#include "tncemu/tnc.h"
#include "tncemu/user_server.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

// The mailbox the built-in emulator offers; no call: none.
struct EmulatedBox {
    std::string call, password, mail_dir;
} emulated_box;

class EmulatorDriver : public TncDriver {
public:
    EmulatorDriver(int port, const DriverClock& clock) : port_(port), clock_(clock) {
        tnc_.set_clock(
            [this] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()); });
        if (emulated_box.call.empty()) return;
        box_ = std::make_unique<tncemu::Box>(tnc_, emulated_box.call, emulated_box.password);
        if (!emulated_box.mail_dir.empty()) box_->on_mail(tncemu::mail_directory(emulated_box.mail_dir));
    }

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
            const auto now = clock_.now();
            if (empties_.should_wait()) {
                server_.pump(EmptyPollCount::wait_ms);
                last_pump_ = now;
            } else if (now - last_pump_ >= std::chrono::milliseconds(1)) {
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
    // Everything that can happen comes by a telnet session's descriptor,
    // except a user's line read while the station served other channels: it
    // waits in the TNC for its channel's next selection, so a pass is due now.
    Clock::duration service_due_in() const override {
        return tnc_.holds_for_user_channel() ? Clock::duration::zero() : Clock::duration::max();
    }

    tncemu::Tnc& tnc() { return tnc_; }
    int port() const { return server_.port(); }

private:
    int port_;
    const DriverClock& clock_;
    tncemu::Tnc tnc_;
    std::unique_ptr<tncemu::Box> box_; // after the TNC it registers with, so destroyed first
    tncemu::UserServer server_{tnc_};  // declared after the TNC it serves, so destroyed first
    Clock::time_point last_pump_{};
};

} // namespace

bool emulator_box_init(const std::string& call_and_password, const std::string& mail_dir, std::string* error) {
    const size_t eq = call_and_password.find('=');
    tncemu::Address address;
    if (eq == std::string::npos || !tncemu::parse_address(call_and_password.substr(0, eq), &address) ||
        !address.path.empty() || eq + 1 == call_and_password.size()) {
        *error = "--emulator-box wants CALL=PASSWORD";
        return false;
    }
    emulated_box = {address.call, call_and_password.substr(eq + 1), mail_dir};
    return true;
}

std::unique_ptr<TncDriver> make_emulator_driver(int port, const DriverClock& clock) {
    return std::make_unique<EmulatorDriver>(port, clock);
}

tncemu::Tnc* emulator_tnc(TncDriver* driver) {
    auto* emulator = dynamic_cast<EmulatorDriver*>(driver);
    return emulator ? &emulator->tnc() : nullptr;
}

int emulator_port(const TncDriver* driver) {
    const auto* emulator = dynamic_cast<const EmulatorDriver*>(driver);
    return emulator ? emulator->port() : -1;
}

} // namespace linux_platform
