#include "tncemu/agw.h"

#include <algorithm>

namespace tncemu {
namespace {

constexpr int last_channel = Tnc::channel_count - 1;

// "CALL via NODE NODE", the argument of a connect to the frame's station.
std::string target(const std::string& call, const std::vector<std::string>& digis) {
    std::string text = call;
    for (size_t i = 0; i < digis.size(); ++i) text += (i == 0 ? " via " : " ") + digis[i];
    return text;
}

// An AX.25 address field: the call's six characters shifted by one, then
// the SSID byte with its flags. False for a call AX.25 cannot carry.
bool ax25_address(std::string_view call, uint8_t flags, std::string* out) {
    const size_t dash = call.find('-');
    const std::string_view base = call.substr(0, dash);
    const int ssid = dash == std::string_view::npos ? 0 : std::stoi(std::string(call.substr(dash + 1)));
    if (base.empty() || base.size() > 6) return false;
    for (size_t i = 0; i < 6; ++i) out->push_back(static_cast<char>((i < base.size() ? base[i] : ' ') << 1));
    out->push_back(static_cast<char>(0x60 | (ssid << 1) | flags));
    return true;
}

} // namespace

void AgwSide::write(std::string_view bytes) {
    frames_.clear();
    reader_.feed(bytes, &frames_);
    for (const agw::Frame& f : frames_) {
        collect(); // the radio side first, as it happened before this frame
        frame(f);
    }
}

std::string AgwSide::read_all() {
    collect();
    std::string out;
    out.swap(out_);
    return out;
}

void AgwSide::reset() {
    for (int n = 1; n <= last_channel; ++n) {
        if (links_[n].own.empty()) continue;
        tnc_.model().disconnect(n);
        links_[n] = Connection{};
    }
    registered_.clear();
    raw_ = false;
    reader_.reset();
    out_.clear();
}

void AgwSide::frame(const agw::Frame& f) {
    switch (f.kind) {
    case 'R': put('R', "", "", agw::number(1) + agw::number(0)); break;
    case 'G': put('G', "", "", std::string("1;Port1 tncemu;") + '\0'); break;
    case 'X': {
        std::string call;
        const bool ok = agw::normal_call(f.from, &call) && (registered(call) || registered_.size() < max_registered);
        if (ok && !registered(call)) registered_.push_back(call);
        put('X', f.from, "", std::string(1, ok ? 1 : 0));
        break;
    }
    case 'x': std::erase(registered_, f.from); break;
    case 'k': raw_ = !raw_; break;
    case 'C':
    case 'v': connect(f); break;
    case 'D': send_data(f); break;
    case 'd': disconnect(f); break;
    case 'M':
    case 'V': unproto(f); break;
    case 'Y': put('Y', f.from, f.to, agw::number(0)); break; // the emulated air takes everything at once
    case 'y': put('y', "", "", agw::number(0)); break;
    default: break;
    }
}

bool AgwSide::registered(const std::string& call) const {
    return std::ranges::find(registered_, call) != registered_.end();
}

int AgwSide::channel_of(const std::string& a, const std::string& b) const {
    for (int n = 1; n <= last_channel; ++n) {
        const Connection& c = links_[n];
        if (!c.own.empty() && ((c.own == a && c.remote == b) || (c.own == b && c.remote == a))) return n;
    }
    return -1;
}

// From the top, so that the users' channels stay free for connects in.
int AgwSide::free_channel() const {
    for (int n = last_channel; n >= 1; --n) {
        if (links_[n].own.empty() && !tnc_.connected(n)) return n;
    }
    return -1;
}

void AgwSide::connect(const agw::Frame& f) {
    std::vector<std::string> digis;
    if (f.kind == 'v') {
        std::string_view rest;
        if (!agw::read_digi_list(f.data, &digis, &rest)) return;
    }
    const int n = free_channel();
    if (n < 0 || channel_of(f.from, f.to) >= 0) {
        put('d', f.to, f.from, "*** DISCONNECTED RETRYOUT With " + f.to + "\r");
        return;
    }
    links_[n] = Connection{f.from, f.to, true};
    ChannelModel& model = tnc_.model();
    model.own_call(n, f.from);
    const Answer answer = model.connect(n, target(f.to, digis));
    if (answer.kind == Answer::Kind::report) {
        Address to;
        parse_address(target(f.to, digis), &to);
        report(n, answer.event, to);
    } else if (answer.kind != Answer::Kind::none) {
        ended(n, "*** DISCONNECTED RETRYOUT With " + f.to + "\r"); // no call the air knows
    }
    // nothing: a station that does not answer; the failure comes later
}

void AgwSide::send_data(const agw::Frame& f) {
    const int n = channel_of(f.from, f.to);
    if (n < 0 || links_[n].calling) return;
    tnc_.model().send(n, f.data);
}

void AgwSide::disconnect(const agw::Frame& f) {
    const int n = channel_of(f.from, f.to);
    if (n < 0) return;
    const std::string remote = links_[n].remote;
    tnc_.model().disconnect(n);
    ended(n, "*** DISCONNECTED From Station " + remote + "\r");
}

// UI frames go out as the TNC's broadcasts, to the frame's destination.
void AgwSide::unproto(const agw::Frame& f) {
    std::vector<std::string> digis;
    std::string_view text = f.data;
    if (f.kind == 'V' && !agw::read_digi_list(f.data, &digis, &text)) return;
    ChannelModel& model = tnc_.model();
    model.connect(0, target(f.to, digis));
    model.send(0, text);
}

void AgwSide::collect() {
    tnc_.end_unanswered_calls();
    for (int n = 1; n <= last_channel; ++n) collect(n);
}

void AgwSide::collect(int channel) {
    for (const Tnc::Stored& item : tnc_.take_stored(channel)) stored(channel, item);
}

void AgwSide::stored(int channel, const Tnc::Stored& item) {
    if (item.report) {
        report(channel, item.event, item.who);
        return;
    }
    const Connection& c = links_[channel];
    if (c.own.empty() || c.calling) return;
    const std::string air = air_lines(item.bytes);
    for (size_t at = 0; at < air.size(); at += packet_length)
        put('D', c.remote, c.own, air.substr(at, packet_length), agw::pid_text);
}

void AgwSide::report(int channel, LinkEvent::Kind event, const Address& who) {
    Connection& c = links_[channel];
    switch (event) {
    case LinkEvent::Kind::connected:
        if (c.calling) {
            c.calling = false;
            put('C', c.remote, c.own, "*** CONNECTED With Station " + c.remote + "\r");
        } else {
            connected_in(channel, who);
        }
        break;
    case LinkEvent::Kind::disconnected:
        if (!c.own.empty()) ended(channel, "*** DISCONNECTED From Station " + c.remote + "\r");
        break;
    case LinkEvent::Kind::link_failure:
    case LinkEvent::Kind::busy:
        if (!c.own.empty()) ended(channel, "*** DISCONNECTED RETRYOUT With " + c.remote + "\r");
        break;
    case LinkEvent::Kind::other: break;
    }
}

// A radio user connects to the application's first call; with no call
// registered nobody answers, and the link ends at once.
void AgwSide::connected_in(int channel, const Address& who) {
    if (registered_.empty()) {
        tnc_.model().disconnect(channel);
        return;
    }
    const std::string own = registered_.front();
    const std::string remote = call_text(who);
    links_[channel] = Connection{own, remote, false};
    if (raw_) raw_connect_request(own, who);
    put('C', remote, own, "*** CONNECTED To Station " + remote + "\r");
}

void AgwSide::ended(int channel, std::string_view text) {
    const Connection c = links_[channel];
    links_[channel] = Connection{};
    put('d', c.remote, c.own, std::string(text));
}

// The SABM the user's connect came in as, for an application that watches
// raw frames: the nodes in the order the frame passed them, which is the
// user's path read backwards.
void AgwSide::raw_connect_request(const std::string& own, const Address& caller) {
    std::string frame(1, '\0'); // the port
    bool ok = ax25_address(own, 0, &frame) && ax25_address(call_text(caller), caller.path.empty() ? 1 : 0, &frame);
    for (size_t i = caller.path.size(); ok && i-- > 0;)
        ok = ax25_address(caller.path[i], static_cast<uint8_t>(0x80 | (i == 0 ? 1 : 0)), &frame);
    if (!ok) return;
    frame.push_back(0x3F); // SABM with the poll bit
    put('K', call_text(caller), own, frame);
}

void AgwSide::put(char kind, const std::string& from, const std::string& to, std::string data, uint8_t pid) {
    out_ += agw::encode(agw::Frame{0, kind, pid, from, to, std::move(data)});
}

} // namespace tncemu
