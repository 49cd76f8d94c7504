// The links of one radio port: frames heard go to the link of their
// (our call, their call); a connect to one of our calls becomes a new link
// when the owner takes it and is answered DM when not; other frames to our
// calls with no link get the answers of a disconnected link. A link that
// has ended is dropped once its events are taken.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"

namespace ax25 {

class PortOwner {
public:
    virtual ~PortOwner() = default;
    // Frames to these calls are answered; others are only heard.
    virtual bool own_call(const Call& call) const = 0;
    // A connect from peer to own: true takes it (the link is there at once).
    virtual bool accept(const Call& own, const Call& peer) = 0;
};

struct PortEvent {
    Call own, peer;
    LinkEvent event;
    bool operator==(const PortEvent&) const = default;
};

class Port {
public:
    Port(const LinkParameters& parameters, Radio& radio, PortOwner& owner)
        : parameters_(parameters), radio_(radio), owner_(owner) {}

    // An AX.25 frame as the TNC handed it over.
    void receive(std::string_view bytes, Time now);
    // A connect out through the digipeaters given, in order; nullptr while
    // a link between the two calls exists.
    Link* connect(const Call& own, const Call& peer, const std::vector<Call>& path, Time now);
    Link* find(const Call& own, const Call& peer) const;
    // A UI frame with PID F0 (identification, beacons).
    void send_ui(const Call& own, const Call& destination, const std::vector<Call>& path, std::string_view info,
                 Time now);

    void tick(Time now);
    Time next_due() const;
    // Every link's events in order; the links that ended are gone afterwards.
    std::vector<PortEvent> take_events();
    size_t link_count() const { return links_.size(); }

private:
    static void collect(Link& link, std::vector<PortEvent>* events);
    void drop_ended(Link* ended);

    LinkParameters parameters_;
    Radio& radio_;
    PortOwner& owner_;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<PortEvent> ended_events_; // of links dropped before their events were taken
};

} // namespace ax25
