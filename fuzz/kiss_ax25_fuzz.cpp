// The input is a byte stream from a KISS TNC. The first byte picks how it
// is cut into reads. KISS data frames are AX.25 frames: each one is parsed
// and built again, given to a port whose owner takes every connect, and
// given to one link (CZ0MER with CZ1ABC) as if it came from the peer.
// Frames of the other KISS commands drive that link and the clock:
//   1 <n>     the clock moves n x 50 ms (no byte: to the next timer) and timers run
//   2 <data>  the link is asked to send the data
//   3         disconnect;  4  connect
// The frames do not depend on the cut. After each step: at most k frames outstanding, V(S) within them, the
// queue within its bound, no timer left in the past, nothing running on a
// disconnected link, every frame sent well formed and addressed to the peer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "fuzz/fuzz_support.h"

namespace {

ax25::Call call(const char* text) {
    ax25::Call c;
    ax25::parse_call(text, &c);
    return c;
}

const ax25::Call own = call("CZ0MER");
const ax25::Call peer = call("CZ1ABC");

class CheckedRadio : public ax25::Radio {
public:
    explicit CheckedRadio(const ax25::LinkParameters& p) : parameters_(p) {}
    ax25::Time transmit(const ax25::Frame& f, ax25::Time now) override {
        ax25::Frame back;
        fuzz::require(ax25::parse(ax25::build(f), &back), "a frame sent is well formed");
        fuzz::require(back.type == f.type && back.poll_final == f.poll_final, "a frame sent reads back the same");
        if (addressed_) fuzz::require(f.destination == peer && f.source == own, "the link's frames go to its peer");
        if (f.type == ax25::Type::I)
            fuzz::require(f.info.size() <= parameters_.packet_length, "an I frame holds N1 at most");
        return air_.queued(ax25::build(f).size(), now);
    }
    ax25::Time air_time(size_t bytes) const override { return air_.air_time(bytes); }
    bool addressed_ = false;

private:
    ax25::LinkParameters parameters_;
    ax25::AirEstimate air_{ax25::AirTiming{}};
};

class TakeAll : public ax25::PortOwner {
public:
    bool own_call(const ax25::Call& c) const override { return c.base == "CZ0MER"; }
    bool accept(const ax25::Call&, const ax25::Call&) override { return true; }
};

uint8_t steps(uint8_t from, uint8_t to) { return static_cast<uint8_t>((to - from) & 7); }

void check_link(const ax25::Link& link, const ax25::LinkParameters& p, ax25::Time now) {
    fuzz::require(link.outstanding() <= p.window, "at most k frames outstanding");
    fuzz::require(steps(link.va(), link.vs()) <= link.outstanding(), "V(A) <= V(S) within the frames sent");
    fuzz::require(link.queued_bytes() <= link.held_bytes() && link.held_bytes() <= p.max_queued,
                  "what the link holds stays within its bound");
    fuzz::require(link.next_due() > now, "no timer is left in the past");
    if (link.state() == ax25::LinkState::disconnected)
        fuzz::require(link.next_due() == ax25::never && link.outstanding() == 0, "nothing runs on a disconnected link");
}

void check_frame(std::string_view bytes) {
    ax25::Frame f;
    if (!ax25::parse(bytes, &f)) return;
    fuzz::require(f.digipeaters.size() <= ax25::max_digis, "at most eight digipeaters");
    ax25::Frame again;
    fuzz::require(ax25::parse(ax25::build(f), &again), "a frame built from a parsed one parses");
    fuzz::require(again.destination == f.destination && again.source == f.source &&
                      again.digipeaters == f.digipeaters && again.role == f.role && again.type == f.type &&
                      again.poll_final == f.poll_final && again.info == f.info,
                  "a frame built again reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    ax25::LinkParameters p;
    p.window = 3;
    p.packet_length = 64;
    p.retries = 4;
    p.max_queued = 1024;
    CheckedRadio port_radio(p), link_radio(p);
    link_radio.addressed_ = true;
    TakeAll owner;
    ax25::Port port(p, port_radio, owner);
    ax25::Link link(own, peer, {}, p, link_radio);
    ax25::Time now = 1000;
    size_t heard_info = 0, delivered = 0, frames = 0;

    ax25::kiss::Decoder decoder, whole;
    std::vector<ax25::kiss::Frame> read, at_once;
    for (size_t at = 0; at < stream.size(); at += piece) decoder.feed(stream.substr(at, piece), &read);
    whole.feed(stream, &at_once);
    fuzz::require(read.size() == at_once.size() && decoder.dropped() == whole.dropped(),
                  "the same frames however the stream is cut");
    for (size_t i = 0; i < read.size(); ++i)
        fuzz::require(read[i].port == at_once[i].port && read[i].command == at_once[i].command &&
                          read[i].data == at_once[i].data,
                      "the same frames however the stream is cut");
    for (const ax25::kiss::Frame& k : read) {
        fuzz::require(k.data.size() <= ax25::kiss::default_max_frame, "a KISS frame stays within its bound");
        switch (k.command) {
        case 0: {
            ++frames;
            check_frame(k.data);
            port.receive(k.data, now);
            ax25::Frame f;
            if (ax25::parse(k.data, &f)) {
                f.destination = own;
                f.source = peer;
                heard_info += f.info.size();
                link.receive(f, now);
            }
            break;
        }
        case 1:
            now = k.data.empty() ? std::max(now, std::min(link.next_due(), now + 3600000))
                                 : now + 50 * static_cast<uint8_t>(k.data[0]);
            break;
        case 2: link.send(k.data, now); break;
        case 3: link.disconnect(now); break;
        case 4: link.connect(now); break;
        default: break;
        }
        link.tick(now);
        port.tick(now);
        for (const ax25::LinkEvent& e : link.take_events())
            if (e.kind == ax25::LinkEvent::Kind::data) delivered += e.data.size();
        fuzz::require(delivered <= heard_info, "no data is delivered that was not heard");
        check_link(link, p, now);
        port.take_events();
        fuzz::require(port.link_count() <= frames, "a port link only for a frame heard");
        fuzz::require(port.next_due() > now, "no port timer is left in the past");
    }
    return 0;
}
