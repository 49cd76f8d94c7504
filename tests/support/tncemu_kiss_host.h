// A host that runs its own AX.25 behind a KISS line, as a station on a KISS
// TNC does: its port takes connects to its call, its frames go out KISS-
// framed, and what the TNC hands over is fed to it. Shared by the
// in-process tests and the program tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"

namespace tncemu_test {

struct KissHost : ax25::PortOwner, ax25::Radio {
    explicit KissHost(const ax25::Call& call)
        : own(call),
          air(ax25::timing_of(ax25::kiss::PortParameters{}, 1200)),
          port(ax25::LinkParameters{}, *this, *this) {}

    bool own_call(const ax25::Call& c) const override { return c == own; }
    bool accept(const ax25::Call&, const ax25::Call&) override { return true; }
    ax25::Time transmit(const ax25::Frame& f, ax25::Time now) override {
        const std::string bytes = ax25::build(f);
        line += ax25::kiss::encode_data(0, bytes);
        return air.queued(bytes.size(), now);
    }
    ax25::Time air_time(size_t bytes) const override { return air.air_time(bytes); }

    // The TNC's bytes: each data frame to the port, each frame also kept
    // in heard; the port's events gathered in events.
    void from_tnc(std::string_view bytes, ax25::Time now) {
        std::vector<ax25::kiss::Frame> frames;
        decoder.feed(bytes, &frames);
        for (const ax25::kiss::Frame& f : frames) {
            heard.push_back(f);
            port.receive(f.data, now);
        }
        for (ax25::PortEvent& e : port.take_events()) events.push_back(std::move(e));
    }
    void tick(ax25::Time now) {
        port.tick(now);
        for (ax25::PortEvent& e : port.take_events()) events.push_back(std::move(e));
    }
    std::string take_line() { return std::exchange(line, {}); }

    ax25::Call own;
    ax25::AirEstimate air;
    ax25::kiss::Decoder decoder;
    ax25::Port port;
    std::vector<ax25::kiss::Frame> heard;
    std::vector<ax25::PortEvent> events;
    std::string line; // for the TNC
};

} // namespace tncemu_test
