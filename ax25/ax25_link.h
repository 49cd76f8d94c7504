// One AX.25 connection (modulo 8) between one of our calls and a peer: the
// data link's states, sequence variables and timers. It runs on the
// caller's clock: every call is given the time, and next_due() says when
// the next timer falls due, so that the caller can sleep until then and
// call tick(). Frames go out through a Radio; what happens to the link
// comes back as events, taken with take_events().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"

namespace ax25 {

constexpr Time never = std::numeric_limits<Time>::max();

// Where a link's frames go: the TNC, and the estimate of when they are on
// the air and gone.
class Radio {
public:
    virtual ~Radio() = default;
    // Sends the frame; returns the estimated end of the transmission carrying it.
    virtual Time transmit(const Frame& frame, Time now) = 0;
    virtual Time air_time(size_t frame_bytes) const = 0;
};

struct LinkParameters {
    uint8_t window = 4;                 // k: I frames unacknowledged at most, 1 to 7
    size_t packet_length = 256;         // N1: information bytes an I frame carries at most
    int retries = 10;                   // N2: tries of a frame or poll before the link is given up
    Time initial_round_trip = 1500;     // the estimate before anything was measured
    Time t1_min = 1000, t1_max = 30000; // T1 is twice the round trip, within these
    Time t3 = 300000;                   // an idle link is polled after this much silence
    Time ack_margin = 200;              // an acknowledgement waits this long past the next frame's air time
    size_t max_queued = 16 * 1024;      // bytes held until acknowledged
};

enum class LinkState { disconnected, awaiting_connection, connected, timer_recovery, awaiting_release };
const char* state_name(LinkState state);

struct LinkEvent {
    enum class Kind {
        connected,    // our connect was answered, or the peer's was taken
        data,         // an I frame's information, in order
        disconnected, // the peer ended the link (DISC or DM)
        released,     // our disconnect is done
        refused,      // the peer answered our connect with DM
        link_failure, // N2 tries went unanswered
        reset,        // the link was set up again; data in flight may be lost or repeated
    };
    Kind kind;
    std::string data;
    bool operator==(const LinkEvent&) const = default;
};

class Link {
public:
    // path: the digipeaters our frames go through, in order, none repeated.
    Link(Call own, Call peer, std::vector<Digipeater> path, const LinkParameters& parameters, Radio& radio);

    // Requests. connect() acts only while disconnected; send() queues data
    // (cut into N1 pieces) while connecting or connected, and refuses
    // what would make it hold more than max_queued, in flight included;
    // disconnect() sends DISC once all of it has been acknowledged.
    bool connect(Time now);
    bool send(std::string_view data, Time now);
    void disconnect(Time now);

    // A frame heard direct (heard_direct()); taken only when it comes from
    // the peer to our call.
    void receive(const Frame& frame, Time now);
    void tick(Time now);
    Time next_due() const;
    std::vector<LinkEvent> take_events();

    LinkState state() const { return state_; }
    const Call& own() const { return own_; }
    const Call& peer() const { return peer_; }
    const std::vector<Digipeater>& path() const { return path_; }
    uint8_t vs() const { return vs_; }
    uint8_t va() const { return va_; }
    uint8_t vr() const { return vr_; }
    size_t outstanding() const;                           // I frames sent and not acknowledged
    size_t queued_bytes() const { return queued_bytes_; } // not sent yet
    size_t held_bytes() const;                            // not acknowledged yet, sent or not
    Time t1_value() const;
    bool peer_busy() const { return peer_busy_; }

private:
    Frame to_peer(Type type, Role role, bool poll_final) const;
    Time transmit(const Frame& frame, Time now);
    void answer(Type type, bool final, Time now) { transmit(to_peer(type, Role::response, final), now); }
    void send_i(uint8_t ns, Time now);
    void send_try(Type type, Time now);
    void push_frames(Time now);
    void maybe_release(Time now);

    void start_t1(Time from) { t1_due_ = from + t1_value(); }
    void start_t3(Time now);
    void clear_variables();
    void requeue_unacknowledged();
    void end(LinkEvent::Kind kind);
    void report(LinkEvent::Kind kind, std::string data = {});
    void reestablish(Time now);

    void measured(Time now);
    bool nr_valid(uint8_t nr) const;
    void acknowledge(uint8_t nr, Time now);
    void take_i(const Frame& frame, Time now);
    void take_s(const Frame& frame, Time now);
    void receive_disconnected(const Frame& frame, Time now);
    void receive_connecting(const Frame& frame, Time now);
    void receive_releasing(const Frame& frame, Time now);
    void receive_connected(const Frame& frame, Time now);

    Call own_, peer_;
    std::vector<Digipeater> path_;
    LinkParameters p_;
    Radio& radio_;

    LinkState state_ = LinkState::disconnected;
    // V(A) <= V(S) <= top_ (modulo 8): frames V(A)..top_-1 were sent and
    // wait for their acknowledgement; V(S) falls back below top_ to resend.
    uint8_t vs_ = 0, va_ = 0, vr_ = 0, top_ = 0;
    std::array<std::string, 8> sent_;
    std::deque<std::string> queue_;
    size_t queued_bytes_ = 0;
    int tries_ = 0;
    bool peer_busy_ = false;
    bool reject_sent_ = false;
    bool release_wanted_ = false;
    bool resent_ = false; // a round trip is not measured over a resent frame
    bool reestablishing_ = false;
    Time round_trip_;
    Time last_air_end_ = 0;
    Time t1_due_ = never, t3_due_ = never, ack_due_ = never;
    std::vector<LinkEvent> events_;
};

} // namespace ax25
