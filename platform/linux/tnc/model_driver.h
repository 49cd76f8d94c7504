// A driver that is the terminal-mode channel model (tncemu/channel_model.h)
// with a real TNC behind it as the model's radio side, reached over a
// stream port: the host-mode TNC, the AGW soft TNC. The station's bytes go
// to the model and its answers come from there; the driver carries the
// model's calls out in the TNC's own framing and tells it what the TNC
// reports. What the kinds share is here; each says how it serves its port.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/driver_clock.h"
#include "platform/linux/tnc/stream_port.h"
#include "tncemu/channel_model.h"

namespace linux_platform {

class ModelDriver : public TncDriver, protected tncemu::RadioSide {
public:
    bool rx_waiting() override {
        // The station's data waits for its next command or the end of the
        // pass, so that its answer to a user goes out in as few frames as
        // fit; a station that keeps asking in vain is waiting, and gets it out.
        if (empties_.should_wait()) model_.flush_data();
        service();
        await_answers();
        if (!model_.readable() && empties_.should_wait()) {
            port_->wait_for(POLLIN, std::chrono::milliseconds(EmptyPollCount::wait_ms));
            service();
        }
        empties_.answered(model_.readable());
        return model_.readable();
    }

    uint8_t read() override { return model_.read(); }
    void write(uint8_t c) override { model_.write(c); }
    bool input_buffered() const override { return model_.readable() || fresh_; }

    void pass_ended() override {
        TncDriver::pass_ended();
        flush();
        fresh_ = model_.take_fresh(); // what came during the pass gets a pass of its own
    }

    bool served_while_idle() const override { return true; }
    void add_poll_fds(std::vector<pollfd>& fds) const override { port_->add_poll_fds(fds); }

    void serve_poll(const std::vector<pollfd>& fds) override {
        served(port_->revents(fds));
        fresh_ = fresh_ || model_.take_fresh();
    }

    void flush() override {
        model_.flush_data();
        service();
    }

    bool up() const override { return port_->up(); }

protected:
    ModelDriver(std::unique_ptr<StreamPort> port, const DriverClock& clock, size_t packet_size)
        : port_(std::move(port)), clock_(clock), model_(*this, packet_size) {}

    // Reads what the TNC sent and sends what is due.
    virtual void service() = 0;
    // "Has a character arrived?" waits here for answers the TNC still owes.
    virtual void await_answers() {}
    // The port's descriptor was found ready (revents) by the idle wait.
    virtual void served(short /*revents*/) { service(); }

    // Before the port closes: while the driver still holds bytes for the
    // line (holding()) or the port has some unsent, waits for the line to
    // take more and gives it more (step()), for a second at most.
    template <typename Holding, typename Step>
    void pass_on_before_closing(Holding holding, Step step) {
        const auto until = clock_.now() + std::chrono::seconds(1);
        while (up() && (holding() || port_->unsent() > 0) && clock_.now() < until) {
            port_->wait_for(POLLOUT, std::chrono::milliseconds(5));
            step();
        }
    }

    // Everything the port has received, a piece at a time, to take(bytes).
    template <typename Take>
    void receive_all(Take take) {
        std::array<uint8_t, StreamPort::buffer_size> buf;
        for (;;) {
            const size_t n = port_->receive(buf.data(), buf.size());
            if (n == 0) return;
            take(std::string_view(reinterpret_cast<const char*>(buf.data()), n));
        }
    }

    std::unique_ptr<StreamPort> port_;
    const DriverClock& clock_;
    tncemu::ChannelModel model_;

private:
    bool fresh_ = false;
};

} // namespace linux_platform
