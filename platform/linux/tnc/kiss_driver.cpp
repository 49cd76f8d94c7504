// A KISS TNC: a modem that hands over every frame it hears and sends the
// frames it is given, on a serial line or a TCP port (Direwolf's KISS port).
// The data link is the station's own (ax25/): one AX.25 link per channel,
// its timers on the driver's clock. The station still speaks terminal mode
// to the channel model (tncemu/channel_model.h); the driver is the model's
// radio side. Channels are the driver's own: a link takes a channel when it
// begins, an incoming one the first free channel whose own call it called.
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"
#include "ax25/ax25_port.h"
#include "ax25/kiss_framing.h"
#include "ax25/kiss_radio.h"
#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/kiss_settings.h"
#include "platform/linux/tnc/model_driver.h"
#include "platform/linux/tnc/stream_port.h"
#include "tncemu/call_words.h"
#include "tncemu/channel_model.h"

namespace linux_platform {
namespace {

namespace kiss = ax25::kiss;
using tncemu::Address;
using tncemu::Answer;
using tncemu::ChannelModel;
using tncemu::LinkEvent;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char CR = 0x0D;
constexpr size_t max_unsent = size_t{64} * 1024; // frames for the TNC waiting for room on the line
constexpr int last_user_channel = ChannelModel::last_user_channel;
constexpr int channel_count = ChannelModel::channel_count;
constexpr std::string_view default_unproto = "CQ"; // the firmware's destination before one is set

// The station's word for a call, as an AX.25 address takes it.
bool ax25_call_of(std::string_view word, ax25::Call* call) {
    std::string text;
    return tncemu::normal_call(word, &text) && ax25::parse_call(text, call);
}

// A station's address and path, as the station wrote it, in AX.25 calls.
bool ax25_address_of(const Address& to, ax25::Call* call, std::vector<ax25::Call>* path) {
    if (!ax25::parse_call(tncemu::call_text(to), call) || to.path.size() > ax25::max_digis) return false;
    path->clear();
    for (const std::string& node : to.path) {
        ax25::Call c;
        if (!ax25::parse_call(node, &c)) return false;
        path->push_back(c);
    }
    return true;
}

// How the model shows a station: its call and SSID, and the way to it.
Address address_of(const ax25::Call& call, const std::vector<ax25::Digipeater>& path = {}) {
    Address a{call.base, call.ssid == 0 ? "" : std::to_string(call.ssid), {}};
    for (const ax25::Digipeater& d : path) a.path.push_back(ax25::to_string(d.call));
    return a;
}

KissSettings checked(KissSettings s) {
    s.link.t1_max = std::max(s.link.t1_min, s.link.t1_max);
    return s;
}

struct Channel {
    enum class State { idle, calling, linked, closing };
    State state = State::idle;
    std::string own_text;      // set with I; on 1..8 channel 0's while unset
    ax25::Call own;            // own_text as an address
    ax25::Call link_own, peer; // the link while not idle
    Address called;            // calling: the station and path the connect named
};

class KissDriver : public ModelDriver, private ax25::PortOwner {
public:
    KissDriver(std::unique_ptr<StreamPort> port, const KissSettings& settings, const DriverClock& clock)
        : ModelDriver(std::move(port), clock, checked(settings).link.packet_length),
          settings_(checked(settings)),
          radio_(settings_.tnc_port, ax25::timing_of(settings_.port, settings_.air_baud),
                 [this](std::string_view bytes) { to_tnc(bytes); }),
          ax25_(settings_.link, radio_, *this) {
        port_->on_reopened([this] { begin(); });
    }

    bool open(std::string* error) override {
        if (!port_->open(error)) return false;
        begin();
        return true;
    }

    // The station waits while the selected channel's link holds so much
    // that one more packet would not fit, also while the line is down: the
    // link keeps its data until the line is back or the link fails.
    bool tx_ready() override {
        if (room(model_.selected())) return true;
        service();
        if (!room(model_.selected())) {
            port_->wait_for(POLLIN, milliseconds(10));
            service();
        }
        return room(model_.selected());
    }

    // The next timer of any link: T1, T3 or an acknowledgement held back.
    Clock::duration service_due_in() const override {
        if (!up()) return milliseconds(100); // a reopen attempt may be due
        const ax25::Time due = ax25_.next_due();
        if (due == ax25::never) return Clock::duration::max();
        return std::max(milliseconds(due - now_ms()), milliseconds(0));
    }

    void close_link() override {
        flush();
        pass_on_before_closing([this] { return !unsent_.empty(); }, [this] { pass_on(); });
        port_->close_link();
    }

private:
    // ---- the TNC's line ----

    // A TNC (re)opened is given its parameters; what it was sent before
    // is gone with the old line. The links go on: frames lost meanwhile
    // are sent again by their timers.
    void begin() {
        decoder_ = kiss::Decoder();
        unsent_.clear();
        to_tnc(kiss::encode_parameters(settings_.tnc_port, settings_.port));
    }

    ax25::Time now_ms() const {
        return std::chrono::duration_cast<milliseconds>(clock_.now().time_since_epoch()).count();
    }

    void service() override {
        const ax25::Time now = now_ms();
        receive_all([&](std::string_view bytes) {
            frames_in_.clear();
            decoder_.feed(bytes, &frames_in_);
            for (const kiss::Frame& f : frames_in_) {
                if (f.port == settings_.tnc_port && f.command == static_cast<uint8_t>(kiss::Command::data))
                    ax25_.receive(f.data, now);
            }
        });
        if (ax25_.next_due() <= now) ax25_.tick(now);
        take_events();
        pass_on();
    }

    void to_tnc(std::string_view bytes) {
        if (unsent_.size() + bytes.size() > max_unsent) return; // a TNC that takes nothing
        unsent_.append(bytes);
        pass_on();
    }

    void pass_on() {
        while (!unsent_.empty() && up()) {
            if (port_->room() == 0) port_->flush();
            const size_t n = std::min(unsent_.size(), port_->room());
            if (n == 0) break;
            port_->queue(reinterpret_cast<const uint8_t*>(unsent_.data()), n);
            unsent_.erase(0, n);
        }
        port_->flush();
    }

    // ---- own calls ----

    Channel& channel(int n) { return channels_[static_cast<size_t>(n)]; }
    const Channel& channel(int n) const { return channels_[static_cast<size_t>(n)]; }

    // The own call of a channel; nullptr when it has none.
    const ax25::Call* own_of(int n) const {
        if (!channel(n).own_text.empty()) return &channel(n).own;
        if (n == 0 || n > last_user_channel || channel(0).own_text.empty()) return nullptr;
        return &channel(0).own;
    }

    bool own_call(const ax25::Call& call) const override {
        for (int n = 0; n < channel_count; ++n)
            if (const ax25::Call* own = own_of(n); own != nullptr && *own == call) return true;
        return false;
    }

    // A caller takes the first free channel whose own call it called, the
    // users' channels first; with none free it is refused (DM).
    bool accept(const ax25::Call& own, const ax25::Call& peer) override {
        for (int n = ChannelModel::first_user_channel; n < channel_count; ++n) {
            Channel& ch = channel(n);
            const ax25::Call* call = own_of(n);
            if (ch.state != Channel::State::idle || call == nullptr || *call != own) continue;
            ch.state = Channel::State::linked;
            ch.link_own = own;
            ch.peer = peer;
            return true;
        }
        return false;
    }

    // ---- what the links report ----

    int channel_of(const ax25::PortEvent& e) const {
        for (int n = 1; n < channel_count; ++n) {
            const Channel& ch = channel(n);
            if (ch.state != Channel::State::idle && ch.link_own == e.own && ch.peer == e.peer) return n;
        }
        return -1;
    }

    void take_events() {
        for (const ax25::PortEvent& e : ax25_.take_events()) {
            const int n = channel_of(e);
            if (n >= 0) reported(n, e);
        }
    }

    void reported(int n, const ax25::PortEvent& e) {
        using Kind = ax25::LinkEvent::Kind;
        Channel& ch = channel(n);
        const Address who = address_of(ch.peer);
        const bool closing = ch.state == Channel::State::closing;
        switch (e.event.kind) {
        case Kind::connected:
            if (ch.state == Channel::State::calling) {
                ch.state = Channel::State::linked;
                model_.connected(n, ch.called);
            } else if (ch.state == Channel::State::linked) {
                // The way back to the caller, as the status line shows it.
                const ax25::Link* link = ax25_.find(e.own, e.peer);
                model_.connected(n,
                                 address_of(e.peer, link != nullptr ? link->path() : std::vector<ax25::Digipeater>{}));
            }
            return;
        case Kind::data:
            if (ch.state == Channel::State::linked) model_.data(n, e.event.data);
            return;
        case Kind::reset: return; // the link goes on; the peer sends again what was lost
        case Kind::disconnected:
            if (!closing) model_.disconnected(n, who);
            break;
        case Kind::refused:
            if (!closing) model_.busy(n, who);
            break;
        case Kind::link_failure:
            if (!closing) model_.link_failure(n, who);
            break;
        case Kind::released: break; // reported when the station asked for it
        }
        end(ch);
    }

    void end(Channel& ch) {
        Channel idle;
        idle.own_text = ch.own_text;
        idle.own = ch.own;
        ch = idle;
    }

    ax25::Link* link_of(int n) const {
        const Channel& ch = channel(n);
        return ch.state == Channel::State::idle ? nullptr : ax25_.find(ch.link_own, ch.peer);
    }

    bool room(int n) const {
        const ax25::Link* link = n > 0 ? link_of(n) : nullptr;
        return link == nullptr || link->held_bytes() + settings_.link.packet_length <= settings_.link.max_queued;
    }

    // ---- what the channel model asks ----

    // The station waits for one line after setting its call.
    Answer set_own_call(int n, std::string_view argument) override {
        ax25::Call call;
        if (!ax25_call_of(argument, &call)) return Answer::failure_of("INVALID CALL");
        channel(n).own = call;
        channel(n).own_text = ax25::to_string(call);
        return Answer::empty_line();
    }

    // Channel 0's "connect": where its data goes, as UI frames.
    Answer set_broadcast_destination(const Address& to) override {
        ax25::Call call;
        std::vector<ax25::Call> path;
        if (!ax25_address_of(to, &call, &path)) return Answer::nothing();
        unproto_to_ = call;
        unproto_via_ = std::move(path);
        return Answer::nothing();
    }

    Answer connect(int n, const Address& to) override {
        Channel& ch = channel(n);
        ax25::Call peer;
        std::vector<ax25::Call> path;
        if (!ax25_address_of(to, &peer, &path)) return Answer::failure_of("INVALID CALL");
        if (ch.state != Channel::State::idle) return Answer::failure_of("CHANNEL ALREADY CONNECTED");
        const ax25::Call* own = own_of(n);
        if (own == nullptr) return Answer::failure_of("INVALID CALL"); // no own call to connect from
        if (ax25_.connect(*own, peer, path, now_ms()) == nullptr)
            return Answer::failure_of("STATION ALREADY CONNECTED");
        ch.state = Channel::State::calling;
        ch.link_own = *own;
        ch.peer = peer;
        ch.called = to;
        model_.calling(n, to);
        pass_on();
        return Answer::nothing();
    }

    // Answered at once, as terminal mode does; the link itself ends once
    // what the station sent has been acknowledged (a call under way at once).
    Answer disconnect(int n) override {
        Channel& ch = channel(n);
        if (n == 0 || ch.state == Channel::State::idle || ch.state == Channel::State::closing)
            return Answer::failure_of("CHANNEL NOT CONNECTED");
        Answer answer = model_.report_answer(n, {LinkEvent::Kind::disconnected, address_of(ch.peer), ""});
        ch.state = Channel::State::closing;
        if (ax25::Link* link = link_of(n)) link->disconnect(now_ms());
        take_events();
        pass_on();
        return answer;
    }

    // The connect text goes with the model's connected(), as data.
    Answer set_connect_text(std::string_view) override { return Answer::nothing(); }
    Answer set_parameter(int, char, std::string_view) override { return Answer::nothing(); } // the options set the link
    Answer version() override { return Answer::message_of("KISS TNC, AX.25 BY THE STATION"); }

    // ---- the station's data ----

    // Data for a channel comes in packets of at most N1 bytes, as the model
    // cuts them; channel 0's goes out as UI frames, one a line.
    void send(int n, std::string_view packet) override {
        const ax25::Time now = now_ms();
        if (n == 0) {
            send_unproto(packet, now);
        } else if (ax25::Link* link = link_of(n); link != nullptr && channel(n).state != Channel::State::closing) {
            link->send(packet, now); // refused only beyond what the station may send
        }
        pass_on();
    }

    void send_unproto(std::string_view bytes, ax25::Time now) {
        const ax25::Call* own = own_of(0);
        if (own == nullptr) return;
        ax25::Call to;
        if (unproto_to_.base.empty())
            ax25::parse_call(default_unproto, &to);
        else
            to = unproto_to_;
        while (!bytes.empty()) {
            const size_t cr = bytes.find(CR);
            const size_t n =
                std::min(cr == std::string_view::npos ? bytes.size() : cr + 1, settings_.link.packet_length);
            ax25_.send_ui(*own, to, unproto_via_, bytes.substr(0, n), now);
            bytes.remove_prefix(n);
        }
    }

    KissSettings settings_;
    ax25::KissRadio radio_;
    ax25::Port ax25_;
    kiss::Decoder decoder_;
    std::vector<kiss::Frame> frames_in_;
    std::string unsent_;
    std::array<Channel, channel_count> channels_;
    ax25::Call unproto_to_;
    std::vector<ax25::Call> unproto_via_;
};

} // namespace

std::unique_ptr<TncDriver> make_kiss_driver(std::unique_ptr<StreamPort> port, const KissSettings& settings,
                                            const DriverClock& clock) {
    return std::make_unique<KissDriver>(std::move(port), settings, clock);
}

} // namespace linux_platform
