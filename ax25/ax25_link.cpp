#include "ax25/ax25_link.h"

#include <algorithm>
#include <utility>

namespace ax25 {

namespace {

uint8_t next(uint8_t n) { return static_cast<uint8_t>((n + 1) & 7); }
// Steps from a forward to b, modulo 8.
uint8_t steps(uint8_t from, uint8_t to) { return static_cast<uint8_t>((to - from) & 7); }

size_t frame_bytes(const Frame& f) { return address_bytes * (2 + f.digipeaters.size()) + 2 + f.info.size(); }

} // namespace

const char* state_name(LinkState state) {
    switch (state) {
    case LinkState::disconnected: return "disconnected";
    case LinkState::awaiting_connection: return "awaiting connection";
    case LinkState::connected: return "connected";
    case LinkState::timer_recovery: return "timer recovery";
    case LinkState::awaiting_release: return "awaiting release";
    }
    return "?";
}

Link::Link(Call own, Call peer, std::vector<Digipeater> path, const LinkParameters& parameters, Radio& radio)
    : own_(std::move(own)),
      peer_(std::move(peer)),
      path_(std::move(path)),
      p_(parameters),
      radio_(radio),
      round_trip_(parameters.initial_round_trip) {
    if (path_.size() > max_digis) path_.resize(max_digis);
    p_.window = std::clamp<uint8_t>(p_.window, 1, 7);
    p_.packet_length = std::max<size_t>(p_.packet_length, 1);
    p_.retries = std::max(p_.retries, 1);
}

size_t Link::outstanding() const { return steps(va_, top_); }

size_t Link::held_bytes() const {
    size_t held = queued_bytes_;
    for (uint8_t n = va_; n != top_; n = next(n)) held += sent_[n].size();
    return held;
}

Time Link::t1_value() const { return std::clamp(2 * round_trip_, p_.t1_min, p_.t1_max); }

Time Link::next_due() const { return std::min({t1_due_, t3_due_, ack_due_}); }

std::vector<LinkEvent> Link::take_events() { return std::exchange(events_, {}); }

void Link::report(LinkEvent::Kind kind, std::string data) { events_.push_back(LinkEvent{kind, std::move(data)}); }

// ---- frames out ----

Frame Link::to_peer(Type type, Role role, bool poll_final) const {
    Frame f;
    f.destination = peer_;
    f.source = own_;
    f.digipeaters = path_;
    f.role = role;
    f.type = type;
    f.poll_final = poll_final;
    f.nr = vr_;
    return f;
}

Time Link::transmit(const Frame& frame, Time now) {
    // Every I and S frame carries V(R): whatever was owed is acknowledged.
    if (frame.type == Type::I || frame.type == Type::RR || frame.type == Type::RNR || frame.type == Type::REJ)
        ack_due_ = never;
    last_air_end_ = radio_.transmit(frame, now);
    return last_air_end_;
}

void Link::send_i(uint8_t ns, Time now) {
    Frame f = to_peer(Type::I, Role::command, false);
    f.ns = ns;
    f.info = sent_[ns];
    const Time end = transmit(f, now);
    // The answer cannot come before the transmission is over.
    t1_due_ = std::max(t1_due_ == never ? Time{0} : t1_due_, end + t1_value());
    t3_due_ = never;
}

// A command with P = 1 that T1 repeats until it is answered (SABM, DISC, the poll RR).
void Link::send_try(Type type, Time now) {
    ++tries_;
    start_t1(transmit(to_peer(type, Role::command, true), now));
}

void Link::push_frames(Time now) {
    if (state_ != LinkState::connected || peer_busy_) return;
    for (; vs_ != top_; vs_ = next(vs_)) send_i(vs_, now);
    while (!queue_.empty() && outstanding() < p_.window) {
        queued_bytes_ -= queue_.front().size();
        sent_[top_] = std::move(queue_.front());
        queue_.pop_front();
        send_i(top_, now);
        top_ = vs_ = next(top_);
    }
    maybe_release(now);
}

void Link::maybe_release(Time now) {
    if (!release_wanted_ || state_ != LinkState::connected || !queue_.empty() || outstanding() != 0) return;
    release_wanted_ = false;
    state_ = LinkState::awaiting_release;
    tries_ = 0;
    t3_due_ = ack_due_ = never;
    send_try(Type::DISC, now);
}

// ---- state keeping ----

void Link::start_t3(Time now) {
    t1_due_ = never;
    t3_due_ = now + p_.t3;
}

void Link::clear_variables() {
    vs_ = va_ = vr_ = top_ = 0;
    for (std::string& s : sent_) s.clear();
    tries_ = 0;
    peer_busy_ = reject_sent_ = resent_ = false;
    t1_due_ = t3_due_ = ack_due_ = never;
}

// Frames sent but not acknowledged go out again after a reset, first.
void Link::requeue_unacknowledged() {
    for (uint8_t n = top_; n != va_;) {
        n = static_cast<uint8_t>((n + 7) & 7);
        queued_bytes_ += sent_[n].size();
        queue_.push_front(std::move(sent_[n]));
    }
}

void Link::end(LinkEvent::Kind kind) {
    clear_variables();
    queue_.clear();
    queued_bytes_ = 0;
    release_wanted_ = reestablishing_ = false;
    state_ = LinkState::disconnected;
    report(kind);
}

void Link::reestablish(Time now) {
    requeue_unacknowledged();
    clear_variables();
    state_ = LinkState::awaiting_connection;
    reestablishing_ = true;
    report(LinkEvent::Kind::reset);
    send_try(Type::SABM, now);
}

// ---- requests ----

bool Link::connect(Time now) {
    if (state_ != LinkState::disconnected) return false;
    clear_variables();
    state_ = LinkState::awaiting_connection;
    send_try(Type::SABM, now);
    return true;
}

bool Link::send(std::string_view data, Time now) {
    const bool open = state_ == LinkState::awaiting_connection || state_ == LinkState::connected ||
                      state_ == LinkState::timer_recovery;
    if (!open || release_wanted_ || held_bytes() + data.size() > p_.max_queued) return false;
    for (size_t at = 0; at < data.size(); at += p_.packet_length) {
        queue_.emplace_back(data.substr(at, p_.packet_length));
        queued_bytes_ += queue_.back().size();
    }
    push_frames(now);
    return true;
}

void Link::disconnect(Time now) {
    switch (state_) {
    case LinkState::awaiting_connection: end(LinkEvent::Kind::released); break;
    case LinkState::connected:
    case LinkState::timer_recovery:
        release_wanted_ = true;
        maybe_release(now);
        break;
    case LinkState::disconnected:
    case LinkState::awaiting_release: break;
    }
}

// ---- timers ----

void Link::tick(Time now) {
    if (ack_due_ <= now) answer(Type::RR, false, now);
    if (t1_due_ <= now) {
        t1_due_ = never;
        switch (state_) {
        case LinkState::awaiting_connection:
            if (tries_ >= p_.retries) return end(LinkEvent::Kind::link_failure);
            return send_try(Type::SABM, now);
        case LinkState::awaiting_release:
            if (tries_ >= p_.retries) return end(LinkEvent::Kind::released);
            return send_try(Type::DISC, now);
        case LinkState::connected:
            state_ = LinkState::timer_recovery;
            tries_ = 0;
            resent_ = true;
            return send_try(Type::RR, now);
        case LinkState::timer_recovery:
            if (tries_ >= p_.retries) {
                answer(Type::DM, false, now);
                return end(LinkEvent::Kind::link_failure);
            }
            return send_try(Type::RR, now);
        case LinkState::disconnected: return;
        }
    }
    if (t3_due_ <= now && state_ == LinkState::connected) {
        t3_due_ = never;
        state_ = LinkState::timer_recovery;
        tries_ = 0;
        send_try(Type::RR, now);
    }
}

// ---- frames in ----

void Link::receive(const Frame& frame, Time now) {
    if (frame.destination != own_ || frame.source != peer_) return;
    switch (state_) {
    case LinkState::disconnected: return receive_disconnected(frame, now);
    case LinkState::awaiting_connection: return receive_connecting(frame, now);
    case LinkState::awaiting_release: return receive_releasing(frame, now);
    case LinkState::connected:
    case LinkState::timer_recovery: return receive_connected(frame, now);
    }
}

namespace {
bool is_command(const Frame& f) { return f.role != Role::response; }
bool polled(const Frame& f) { return is_command(f) && f.poll_final; }
} // namespace

void Link::receive_disconnected(const Frame& f, Time now) {
    if (f.type == Type::SABM) {
        clear_variables();
        state_ = LinkState::connected;
        answer(Type::UA, f.poll_final, now);
        start_t3(now);
        report(LinkEvent::Kind::connected);
    } else if (f.type == Type::SABME || f.type == Type::DISC || polled(f)) {
        // A v2.2 stack answered DM to its SABME falls back to SABM at once.
        answer(Type::DM, f.poll_final, now);
    }
}

void Link::receive_connecting(const Frame& f, Time now) {
    switch (f.type) {
    case Type::UA:
        if (tries_ == 1) measured(now);
        clear_variables();
        state_ = LinkState::connected;
        start_t3(now);
        if (!std::exchange(reestablishing_, false)) report(LinkEvent::Kind::connected);
        push_frames(now);
        break;
    case Type::DM: end(LinkEvent::Kind::refused); break;
    case Type::SABM: answer(Type::UA, f.poll_final, now); break; // both called at once
    case Type::DISC: answer(Type::DM, f.poll_final, now); break;
    default: break;
    }
}

void Link::receive_releasing(const Frame& f, Time now) {
    switch (f.type) {
    case Type::UA:
    case Type::DM: end(LinkEvent::Kind::released); break;
    case Type::DISC: answer(Type::UA, f.poll_final, now); break;
    case Type::SABM: answer(Type::DM, f.poll_final, now); break;
    default:
        if (polled(f)) answer(Type::DM, true, now);
        break;
    }
}

void Link::receive_connected(const Frame& f, Time now) {
    switch (f.type) {
    case Type::I:
    case Type::RR:
    case Type::RNR:
    case Type::REJ:
    case Type::SREJ:
        if (!nr_valid(f.nr)) return reestablish(now);
        if (f.type == Type::I)
            take_i(f, now);
        else
            take_s(f, now);
        push_frames(now);
        break;
    case Type::SABM:
        requeue_unacknowledged();
        clear_variables();
        state_ = LinkState::connected;
        answer(Type::UA, f.poll_final, now);
        start_t3(now);
        report(LinkEvent::Kind::reset);
        push_frames(now);
        break;
    case Type::SABME:
    case Type::DISC:
        answer(f.type == Type::DISC ? Type::UA : Type::DM, f.poll_final, now);
        end(LinkEvent::Kind::disconnected);
        break;
    case Type::DM: end(LinkEvent::Kind::disconnected); break;
    case Type::FRMR: reestablish(now); break;
    default: break;
    }
}

// The time from the end of our transmission to the answer, smoothed.
void Link::measured(Time now) { round_trip_ = (7 * round_trip_ + std::max<Time>(0, now - last_air_end_)) / 8; }

bool Link::nr_valid(uint8_t nr) const { return steps(va_, nr) <= steps(va_, top_); }

// Frames up to N(R) - 1 are through. T1 stops once nothing is outstanding,
// and runs on from now while something still is.
void Link::acknowledge(uint8_t nr, Time now) {
    if (nr == va_) return;
    if (steps(va_, nr) > steps(va_, vs_)) vs_ = nr;
    for (; va_ != nr; va_ = next(va_)) sent_[va_].clear();
    if (state_ != LinkState::connected) return;
    if (va_ == top_) {
        if (!resent_) measured(now);
        resent_ = false;
        start_t3(now);
    } else {
        start_t1(std::max(now, last_air_end_));
    }
}

void Link::take_i(const Frame& f, Time now) {
    if (t1_due_ == never) t3_due_ = now + p_.t3;
    if (f.ns == vr_) {
        vr_ = next(vr_);
        reject_sent_ = false;
        report(LinkEvent::Kind::data, f.info);
        if (f.poll_final) {
            answer(Type::RR, true, now);
        } else {
            // Held for the next frame of a burst, which takes about as long
            // on the air as this one; one RR then answers the burst.
            ack_due_ = now + radio_.air_time(frame_bytes(f)) + p_.ack_margin;
        }
    } else if (!reject_sent_) {
        reject_sent_ = true;
        answer(Type::REJ, f.poll_final, now);
    } else if (f.poll_final) {
        answer(Type::RR, true, now);
    }
    acknowledge(f.nr, now);
}

void Link::take_s(const Frame& f, Time now) {
    peer_busy_ = f.type == Type::RNR;
    if (polled(f)) answer(Type::RR, true, now);
    if (state_ == LinkState::timer_recovery && f.role != Role::command && f.poll_final) {
        // The answer to our poll: everything from its N(R) goes again.
        state_ = LinkState::connected;
        tries_ = 0;
        acknowledge(f.nr, now);
        if (va_ == top_) {
            start_t3(now);
        } else {
            vs_ = va_;
            start_t1(std::max(now, last_air_end_));
        }
        return;
    }
    acknowledge(f.nr, now);
    if (f.type == Type::REJ && state_ == LinkState::connected) {
        resent_ = true;
        vs_ = va_;
    } else if (f.type == Type::SREJ && f.nr != top_) {
        resent_ = true;
        send_i(f.nr, now);
    }
    // A busy peer is polled until it takes data again.
    if (peer_busy_ && t1_due_ == never && !queue_.empty()) start_t1(now);
}

} // namespace ax25
