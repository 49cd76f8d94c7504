// The emulated TNC as a KISS TNC: the host runs the AX.25 data link itself
// and hands over bare AX.25 frames; the emulated air carries them to the
// emulated stations, each of which runs its own AX.25 data link (ax25/) on
// the TNC's clock. The host gets every frame the stations send, none of its
// own. Frames to a digipeater path reach their station repeated by emulated
// nodes, and the stations' frames reach the host with every node's H bit
// set, as a station hears a frame that came through its path.
//
// The stations are those of tnc.h, reached through its channel model: a
// radio user connects in (its SABM goes to the host call), a station the
// host calls (the box, a user waiting to be called) takes the host's SABM
// on a free channel, counted from the top. The host call is given, or the
// first source call heard from the host; a user who connects before it is
// known is disconnected at once. UI frames from the host are the TNC's
// broadcasts; the port's parameters are kept and set the air time the
// stations' timers reckon with. A host that goes away ends no link: the
// air does not know, and the stations' timers run on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "tncemu/line_side.h"
#include "tncemu/tnc.h"

namespace tncemu {

class KissSide : public LineSide, private ax25::PortOwner, private ax25::Radio {
public:
    static constexpr int air_baud = 1200; // the emulated channel's bit rate, for the air-time estimates

    // host_call: the call radio users connect to; empty takes the first
    // source call heard from the host.
    KissSide(Tnc& tnc, const ax25::Call& host_call);

    void write(std::string_view bytes) override;
    // The frames for the host: what the stations sent, their timers
    // included, since the last call.
    std::string read_all() override;
    void reset() override;

    // Milliseconds until a station's timer falls due, at most longest.
    int wait_ms(int longest) const;
    const ax25::kiss::PortParameters& parameters() const { return parameters_; }
    const ax25::Call& host_call() const { return host_call_; }

private:
    // A link of a station's: on its channel, or on none once the station
    // has let go and the link is being released.
    struct AirLink {
        ax25::Call own, peer;
        int channel = -1;
    };

    bool own_call(const ax25::Call& call) const override;
    bool accept(const ax25::Call& own, const ax25::Call& peer) override;
    ax25::Time transmit(const ax25::Frame& frame, ax25::Time now) override;
    ax25::Time air_time(size_t frame_bytes) const override { return air_.air_time(frame_bytes); }

    ax25::Time now() const { return tnc_.now().count(); }
    void kiss_frame(const ax25::kiss::Frame& f);
    void from_host(std::string_view bytes);
    void broadcast(const ax25::Frame& f);
    void set_parameter(uint8_t command, uint8_t value);

    void collect();
    void collect(int channel);
    bool hand_over(int channel, Tnc::Stored& item);
    void connect_in(int channel, const Address& who);
    void events();
    void ended(const ax25::Call& own, const ax25::Call& peer);
    AirLink* on_channel(int channel);
    AirLink* find(const ax25::Call& own, const ax25::Call& peer);
    int free_channel() const;

    Tnc& tnc_;
    ax25::Call host_call_;
    ax25::kiss::PortParameters parameters_;
    ax25::AirEstimate air_;
    ax25::Port port_;
    ax25::kiss::Decoder decoder_;
    std::vector<ax25::kiss::Frame> frames_;
    std::vector<AirLink> links_;
    // What a station sent that its link could not hold yet, in order.
    std::array<std::deque<Tnc::Stored>, Tnc::channel_count> backlog_;
    std::string out_;
};

} // namespace tncemu
