#include "tncemu/kiss_side.h"

#include <algorithm>
#include <utility>

namespace tncemu {
namespace {

namespace kiss = ax25::kiss;

constexpr size_t packet_length = ax25::LinkParameters{}.packet_length;

// "INFO via CZ0NOD CZ0NOX": a frame's destination and path as a command's argument.
std::string target(const ax25::Frame& f) {
    std::string text = ax25::to_string(f.destination);
    for (size_t i = 0; i < f.digipeaters.size(); ++i)
        text += (i == 0 ? " via " : " ") + ax25::to_string(f.digipeaters[i].call);
    return text;
}

// Every node of the path has passed the frame on.
void repeated_by_all(ax25::Frame* f) {
    for (ax25::Digipeater& d : f->digipeaters) d.repeated = true;
}

} // namespace

KissSide::KissSide(Tnc& tnc, const ax25::Call& host_call)
    : tnc_(tnc),
      host_call_(host_call),
      air_(ax25::timing_of(parameters_, air_baud)),
      port_(ax25::LinkParameters{}, *this, *this) {}

void KissSide::write(std::string_view bytes) {
    frames_.clear();
    decoder_.feed(bytes, &frames_);
    for (const kiss::Frame& f : frames_) {
        collect(); // the stations first, as they spoke before this frame
        kiss_frame(f);
        events();
    }
    collect();
}

std::string KissSide::read_all() {
    port_.tick(now());
    events();
    collect();
    events();
    return std::exchange(out_, {});
}

void KissSide::reset() {
    decoder_ = kiss::Decoder();
    out_.clear();
}

int KissSide::wait_ms(int longest) const {
    const ax25::Time due = port_.next_due();
    if (due == ax25::never) return longest;
    return static_cast<int>(std::clamp<ax25::Time>(due - now(), 0, longest));
}

// ---- the host's frames ----

// One radio port: frames for any other are not ours.
void KissSide::kiss_frame(const kiss::Frame& f) {
    if (f.port != 0) return;
    if (f.command == static_cast<uint8_t>(kiss::Command::data))
        from_host(f.data);
    else if (!f.data.empty())
        set_parameter(f.command, static_cast<uint8_t>(f.data[0]));
}

void KissSide::from_host(std::string_view bytes) {
    ax25::Frame f;
    if (!ax25::parse(bytes, &f)) return;
    if (host_call_.base.empty()) host_call_ = f.source;
    repeated_by_all(&f);
    if (f.type == ax25::Type::UI) return broadcast(f);
    port_.receive(ax25::build(f), now());
}

// UI frames, whatever their destination, are what every user hears.
void KissSide::broadcast(const ax25::Frame& f) {
    ChannelModel& model = tnc_.model();
    model.connect(0, target(f));
    model.send(0, f.info);
}

void KissSide::set_parameter(uint8_t command, uint8_t value) {
    switch (static_cast<kiss::Command>(command)) {
    case kiss::Command::tx_delay: parameters_.tx_delay = value; break;
    case kiss::Command::persistence: parameters_.persistence = value; break;
    case kiss::Command::slot_time: parameters_.slot_time = value; break;
    case kiss::Command::tx_tail: parameters_.tx_tail = value; break;
    case kiss::Command::full_duplex: parameters_.full_duplex = value != 0; break;
    default: return; // SetHardware means nothing to this TNC
    }
    air_ = ax25::AirEstimate(ax25::timing_of(parameters_, air_baud));
}

// ---- the stations' data links ----

bool KissSide::own_call(const ax25::Call& call) const {
    return tnc_.reachable(call.base) || std::ranges::any_of(links_, [&](const AirLink& l) { return l.own == call; });
}

// The host calls a station: it takes the link on a free channel, or the
// host is refused at once.
bool KissSide::accept(const ax25::Call& own, const ax25::Call& peer) {
    const int n = free_channel();
    if (n < 0) return false;
    ChannelModel& model = tnc_.model();
    model.own_call(n, ax25::to_string(peer));
    const Answer answer = model.connect(n, ax25::to_string(own));
    if (answer.kind == Answer::Kind::report && answer.event == LinkEvent::Kind::connected) {
        links_.push_back(AirLink{own, peer, n});
        return true;
    }
    if (tnc_.calling(n)) model.disconnect(n); // no wait for the TNC's delay: the refusal is the answer
    return false;
}

ax25::Time KissSide::transmit(const ax25::Frame& frame, ax25::Time now) {
    ax25::Frame heard = frame;
    repeated_by_all(&heard);
    const std::string bytes = ax25::build(heard);
    out_ += kiss::encode_data(0, bytes);
    return air_.queued(bytes.size(), now);
}

void KissSide::collect() {
    for (int n = 1; n < Tnc::channel_count; ++n) collect(n);
}

// What a station did, in order; data waits while its link holds enough.
void KissSide::collect(int channel) {
    std::deque<Tnc::Stored>& backlog = backlog_[channel];
    if (backlog.empty()) {
        for (Tnc::Stored& item : tnc_.take_stored(channel)) {
            if (!item.report) item.bytes = air_lines(item.bytes);
            backlog.push_back(std::move(item));
        }
    }
    while (!backlog.empty() && hand_over(channel, backlog.front())) backlog.pop_front();
}

// False when the link cannot take all of the data yet (the part it took is gone from item).
bool KissSide::hand_over(int channel, Tnc::Stored& item) {
    AirLink* air = on_channel(channel);
    if (item.report) {
        if (item.event == LinkEvent::Kind::connected && air == nullptr) {
            connect_in(channel, item.who);
        } else if (item.event == LinkEvent::Kind::disconnected && air != nullptr) {
            if (ax25::Link* link = port_.find(air->own, air->peer)) link->disconnect(now());
            air->channel = -1;
        }
        return true;
    }
    ax25::Link* link = air == nullptr ? nullptr : port_.find(air->own, air->peer);
    if (link == nullptr) return true; // no link: lost, as on the air
    while (!item.bytes.empty()) {
        const size_t piece = std::min(item.bytes.size(), packet_length);
        if (!link->send(std::string_view(item.bytes).substr(0, piece), now())) return false;
        item.bytes.erase(0, piece);
    }
    return true;
}

// A radio user's link to the host call, out through the user's path (the
// station's view of it, read backwards). A call AX.25 cannot carry, or no
// host call yet, ends the user's link at once.
void KissSide::connect_in(int channel, const Address& who) {
    ax25::Call own;
    std::vector<ax25::Call> path;
    bool ok = !host_call_.base.empty() && ax25::parse_call(call_text(who), &own);
    for (size_t i = who.path.size(); ok && i-- > 0;) {
        path.emplace_back();
        ok = ax25::parse_call(who.path[i], &path.back());
    }
    if (ok && port_.connect(own, host_call_, path, now()) != nullptr) {
        links_.push_back(AirLink{own, host_call_, channel});
        return;
    }
    tnc_.model().disconnect(channel);
}

void KissSide::events() {
    for (const ax25::PortEvent& e : port_.take_events()) {
        AirLink* air = find(e.own, e.peer);
        if (air == nullptr) continue;
        switch (e.event.kind) {
        case ax25::LinkEvent::Kind::data:
            if (air->channel >= 0) tnc_.model().send(air->channel, e.event.data);
            break;
        case ax25::LinkEvent::Kind::disconnected:
        case ax25::LinkEvent::Kind::released:
        case ax25::LinkEvent::Kind::refused:
        case ax25::LinkEvent::Kind::link_failure: ended(e.own, e.peer); break;
        case ax25::LinkEvent::Kind::connected:
        case ax25::LinkEvent::Kind::reset: break;
        }
    }
}

// The link is over; a station still on its channel is told.
void KissSide::ended(const ax25::Call& own, const ax25::Call& peer) {
    const AirLink* air = find(own, peer);
    const int channel = air->channel;
    links_.erase(links_.begin() + (air - links_.data()));
    if (channel < 0) return;
    backlog_[channel].clear();
    tnc_.model().disconnect(channel);
}

KissSide::AirLink* KissSide::on_channel(int channel) {
    const auto it = std::ranges::find(links_, channel, &AirLink::channel);
    return it == links_.end() ? nullptr : &*it;
}

KissSide::AirLink* KissSide::find(const ax25::Call& own, const ax25::Call& peer) {
    const auto it = std::ranges::find_if(links_, [&](const AirLink& l) { return l.own == own && l.peer == peer; });
    return it == links_.end() ? nullptr : &*it;
}

// From the top, so that the users' channels stay free for connects in.
int KissSide::free_channel() const {
    for (int n = Tnc::channel_count - 1; n >= 1; --n) {
        const bool ours = std::ranges::any_of(links_, [n](const AirLink& l) { return l.channel == n; });
        if (!ours && !tnc_.model().taken(n) && backlog_[n].empty()) return n;
    }
    return -1;
}

} // namespace tncemu
