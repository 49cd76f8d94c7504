// The far side of a KISS line for the end-to-end tests and benchmarks: a
// KISS TNC and AX.25 stations behind it (one or more calls), built from ax25/, on the host's
// clock. It keeps every frame the station under test sent. The line is a
// pty's master or a TCP connection, given open; it is not closed here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"

namespace e2e {

class KissPeer : private ax25::PortOwner, private ax25::Radio {
public:
    // own: the stations' calls ("CZ1USR"); timing: their air-time estimate.
    KissPeer(int fd, const std::vector<std::string>& own, const ax25::AirTiming& timing,
             const ax25::LinkParameters& link = {});
    ~KissPeer() override = default;
    KissPeer(const KissPeer&) = delete;
    KissPeer& operator=(const KissPeer&) = delete;

    // Takes what came and sends what is due, for about `seconds`.
    void serve(double seconds);
    // Serves until done() or the deadline; whether done() came true.
    bool serve_until(const std::function<bool()>& done, double seconds);

    // The links of the station `from` (an index into own).
    ax25::Link* connect(const std::string& to, const std::vector<std::string>& path = {}, size_t from = 0);
    ax25::Link* link_to(const std::string& peer, size_t from = 0) const;
    bool send(const std::string& peer, const std::string& text, size_t from = 0);

    std::string data;                          // what came on the links, in order
    std::vector<std::string> data_for;         // the same for each own call
    std::vector<ax25::LinkEvent::Kind> events; // the links' other events
    std::vector<ax25::Frame> frames;           // the frames heard from the line, as built
    std::vector<ax25::kiss::Frame> commands;   // KISS frames other than data
    size_t line_bytes = 0;                     // every byte that came on the line
    size_t sent_frames = 0;                    // frames this peer sent

private:
    bool own_call(const ax25::Call& c) const override;
    bool accept(const ax25::Call&, const ax25::Call&) override { return true; }
    ax25::Time transmit(const ax25::Frame& frame, ax25::Time now) override;
    ax25::Time air_time(size_t bytes) const override { return air_.air_time(bytes); }

    int fd_;
    std::vector<ax25::Call> own_;
    ax25::AirEstimate air_;
    ax25::Port port_;
    ax25::kiss::Decoder decoder_;
};

// The host's steady clock in milliseconds, as the peer's links run on it.
ax25::Time now_ms();
ax25::Call call_of(const std::string& text); // an empty call when it is none

} // namespace e2e
