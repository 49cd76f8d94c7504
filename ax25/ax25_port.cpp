#include "ax25/ax25_port.h"

#include <algorithm>
#include <utility>

namespace ax25 {

void Port::receive(std::string_view bytes, Time now) {
    Frame f;
    if (!parse(bytes, &f) || !heard_direct(f) || !owner_.own_call(f.destination)) return;
    if (Link* link = find(f.destination, f.source)) {
        if (link->state() != LinkState::disconnected) return link->receive(f, now);
        drop_ended(link); // a link that ended and is not yet collected: the owner decides again
    }
    if (f.type == Type::UI) return;
    auto link = std::make_unique<Link>(f.destination, f.source, way_back(f.digipeaters), parameters_, radio_);
    if (f.type == Type::SABM && !owner_.accept(f.destination, f.source)) {
        Frame dm;
        dm.destination = f.source;
        dm.source = f.destination;
        dm.digipeaters = link->path();
        dm.role = Role::response;
        dm.type = Type::DM;
        dm.poll_final = f.poll_final;
        radio_.transmit(dm, now);
        return;
    }
    // A link that does not exist answers as a disconnected one; only a
    // taken connect leaves it standing.
    link->receive(f, now);
    if (link->state() != LinkState::disconnected) links_.push_back(std::move(link));
}

Link* Port::connect(const Call& own, const Call& peer, const std::vector<Call>& path, Time now) {
    if (find(own, peer) != nullptr) return nullptr;
    links_.push_back(std::make_unique<Link>(own, peer, path_of(path), parameters_, radio_));
    links_.back()->connect(now);
    return links_.back().get();
}

Link* Port::find(const Call& own, const Call& peer) const {
    for (const auto& link : links_)
        if (link->own() == own && link->peer() == peer) return link.get();
    return nullptr;
}

void Port::send_ui(const Call& own, const Call& destination, const std::vector<Call>& path, std::string_view info,
                   Time now) {
    Frame f;
    f.destination = destination;
    f.source = own;
    f.digipeaters = path_of(path);
    if (f.digipeaters.size() > max_digis) f.digipeaters.resize(max_digis);
    f.role = Role::command;
    f.type = Type::UI;
    f.info.assign(info);
    radio_.transmit(f, now);
}

void Port::tick(Time now) {
    for (const auto& link : links_)
        if (link->next_due() <= now) link->tick(now);
}

Time Port::next_due() const {
    Time due = never;
    for (const auto& link : links_) due = std::min(due, link->next_due());
    return due;
}

void Port::collect(Link& link, std::vector<PortEvent>* events) {
    for (LinkEvent& e : link.take_events()) events->push_back(PortEvent{link.own(), link.peer(), std::move(e)});
}

void Port::drop_ended(Link* ended) {
    collect(*ended, &ended_events_);
    std::erase_if(links_, [ended](const auto& link) { return link.get() == ended; });
}

std::vector<PortEvent> Port::take_events() {
    std::vector<PortEvent> events = std::exchange(ended_events_, {});
    for (const auto& link : links_) collect(*link, &events);
    std::erase_if(links_, [](const auto& link) { return link->state() == LinkState::disconnected; });
    return events;
}

} // namespace ax25
