// A soft TNC (Direwolf) over its AGW interface, a TCP connection. The
// station still speaks terminal mode to the channel model
// (tncemu/channel_model.h); the driver is the model's radio side and
// carries its commands and data out as AGW frames. The soft TNC speaks
// unasked: connects, data and disconnects arrive as frames, each put on
// the channel it concerns. Channels are the driver's own: a link is an AGW
// connection between an own call and a station, and takes a channel when
// it begins.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/model_driver.h"
#include "platform/linux/tnc/stream_port.h"
#include "platform/platform.h"
#include "tncemu/agw_frame.h"
#include "tncemu/call_words.h"
#include "tncemu/channel_model.h"

namespace linux_platform {
namespace {

namespace agw = tncemu::agw;
using tncemu::Address;
using tncemu::Answer;
using tncemu::ChannelModel;
using tncemu::LinkEvent;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char CR = 0x0D;
constexpr size_t packet_length = 256;             // the soft TNC's default PACLEN
constexpr size_t max_held = size_t{16} * 1024;    // station data per channel waiting for the soft TNC
constexpr size_t max_control = size_t{64} * 1024; // frames other than data waiting for room on the line
constexpr uint32_t max_outstanding = 8;           // frames the soft TNC holds for a link before data waits here
constexpr Clock::duration query_interval = milliseconds(100);
constexpr size_t max_queries = 16;                                  // unanswered at a time
constexpr Clock::duration drain_limit = std::chrono::seconds(20);   // a link that never drains is ended anyway
constexpr Clock::duration closing_limit = std::chrono::seconds(60); // the soft TNC's word that it ended
constexpr size_t max_paths_heard = 16;
constexpr Clock::duration version_wait = milliseconds(1000);
constexpr int first_user_channel = ChannelModel::first_user_channel,
              last_user_channel = ChannelModel::last_user_channel;
constexpr int channel_count = ChannelModel::channel_count;
constexpr std::string_view default_unproto = "CQ"; // the firmware's destination before one is set

// An address an AGW frame can carry: every call fits its field.
bool fits_frames(const Address& to) {
    if (tncemu::call_text(to).size() > agw::max_call) return false;
    return std::ranges::all_of(to.path, [](const std::string& node) { return node.size() <= agw::max_call; });
}

// An AX.25 address: six characters shifted left by one, then the SSID byte.
std::string ax25_call(std::string_view address) {
    std::string base;
    for (size_t i = 0; i < 6; ++i) {
        const char c = static_cast<char>(static_cast<uint8_t>(address[i]) >> 1);
        if (c != ' ') base.push_back(c);
    }
    const int ssid = (static_cast<uint8_t>(address[6]) >> 1) & 0x0F;
    if (ssid != 0) base += "-" + std::to_string(ssid);
    std::string call;
    return agw::normal_call(base, &call) ? call : std::string();
}

struct Channel {
    enum class State { idle, calling, linked, closing };
    State state = State::idle;
    std::string own;                // set with I; on 1..8 channel 0's while unset
    std::string link_own, remote;   // the AGW connection while not idle
    Address called;                 // calling: the station and path the connect named
    std::deque<std::string> frames; // station data not yet handed to the soft TNC
    size_t held = 0;
    uint32_t outstanding = 0;     // as the soft TNC last reported, plus frames sent since
    uint64_t sent = 0;            // packets handed to the soft TNC on this link
    std::deque<uint64_t> queries; // packets sent when each unanswered query went
    Clock::time_point next_query{};
    bool disconnect_sent = false;
    Clock::time_point deadline{}; // closing: drain, then the soft TNC's confirmation
};

class AgwDriver : public ModelDriver {
public:
    AgwDriver(std::unique_ptr<StreamPort> port, const DriverClock& clock)
        : ModelDriver(std::move(port), clock, packet_length) {
        port_->on_reopened([this] { begin(); });
    }

    // The version is asked for first and its answer waited for a moment, so
    // that the station's own version query, which follows soon, finds it.
    bool open(std::string* error) override {
        if (!port_->open(error)) return false;
        begin();
        const auto until = clock_.now() + version_wait;
        while (version_.empty() && up() && clock_.now() < until && !pf_stop_requested()) {
            port_->wait_for(POLLIN, milliseconds(10));
            service();
        }
        return true;
    }

    // The station is held while the selected channel has as much waiting as
    // the driver keeps, which happens only while the soft TNC reports too
    // many frames outstanding on the link.
    bool tx_ready() override {
        if (!up() || held(model_.selected()) < max_held) return true;
        service();
        if (held(model_.selected()) >= max_held) {
            port_->wait_for(POLLIN, milliseconds(10));
            service();
        }
        return held(model_.selected()) < max_held;
    }

    Clock::duration service_due_in() const override {
        if (!up()) return milliseconds(100); // a reopen attempt may be due
        const auto now = clock_.now();
        // Frames waiting for room on the line wait for it to become writable.
        Clock::time_point next = Clock::time_point::max();
        for (const Channel& ch : channels_) {
            const bool closing = ch.state == Channel::State::closing;
            if (closing) next = std::min(next, ch.deadline);
            const bool asking =
                (ch.state == Channel::State::linked && !ch.frames.empty()) || (closing && !ch.disconnect_sent);
            if (asking) next = std::min(next, ch.next_query);
        }
        return next == Clock::time_point::max() ? Clock::duration::max()
                                                : std::max(next - now, Clock::duration::zero());
    }

    // What the station sent goes out, whatever the soft TNC holds already.
    void close_link() override {
        model_.flush_data();
        if (up()) {
            for (int n = 1; n < channel_count; ++n) send_data(n, true);
            pass_on_before_closing([this] { return !control_.empty(); }, [this] { service(); });
        }
        port_->close_link();
    }

private:
    // ---- the soft TNC's connection ----

    // A (re)opened soft TNC knows nothing of this station: the own calls are
    // registered again, and links the model shows are gone with it.
    void begin() {
        reader_.reset();
        control_.clear();
        control_bytes_ = 0;
        registered_.clear();
        for (int n = 1; n < channel_count; ++n) {
            Channel& ch = channels_[static_cast<size_t>(n)];
            if (ch.state != Channel::State::idle) model_.lost(n);
            end(ch);
        }
        send(agw::Frame{0, 'R', 0, "", "", ""});
        send(agw::Frame{0, 'k', 0, "", "", ""}); // raw frames: the paths of callers
        sync_registrations();
    }

    void service() override {
        receive();
        const auto now = clock_.now();
        for (int n = 1; n < channel_count; ++n) {
            send_data(n, false);
            tend(n, now);
        }
        pass_on_control();
        port_->flush();
    }

    void receive() {
        receive_all([this](std::string_view bytes) {
            frames_in_.clear();
            reader_.feed(bytes, &frames_in_);
            for (const agw::Frame& f : frames_in_) received(f);
        });
    }

    void send(const agw::Frame& frame) {
        std::string bytes = agw::encode(frame);
        if (control_bytes_ + bytes.size() > max_control) return; // a soft TNC that reads nothing
        control_bytes_ += bytes.size();
        control_.push_back(std::move(bytes));
        pass_on_control();
    }

    void pass_on_control() {
        while (!control_.empty() && up()) {
            const std::string& bytes = control_.front();
            if (!port_->queue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
                port_->flush();
                if (!port_->queue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return;
            }
            control_bytes_ -= bytes.size();
            control_.pop_front();
        }
    }

    // ---- own calls ----

    std::string own_call(int n) const {
        const std::string& own = channels_[static_cast<size_t>(n)].own;
        if (!own.empty() || n > last_user_channel) return own;
        return channels_[0].own;
    }

    // Every own call of a channel is registered, and only those: a station
    // connecting to one of them reaches this station.
    void sync_registrations() {
        std::vector<std::string> wanted;
        for (int n = 0; n < channel_count; ++n) {
            const std::string call = own_call(n);
            if (!call.empty() && std::ranges::find(wanted, call) == wanted.end()) wanted.push_back(call);
        }
        for (const std::string& call : registered_) {
            if (std::ranges::find(wanted, call) == wanted.end()) send(agw::Frame{0, 'x', 0, call, "", ""});
        }
        for (const std::string& call : wanted) {
            if (std::ranges::find(registered_, call) == registered_.end()) send(agw::Frame{0, 'X', 0, call, "", ""});
        }
        registered_ = std::move(wanted);
    }

    // ---- frames from the soft TNC ----

    void received(const agw::Frame& f) {
        switch (f.kind) {
        case 'R':
            version_ = std::to_string(agw::number_at(f.data)) + "." + std::to_string(agw::number_at(f.data, 4));
            break;
        case 'X':
            if (f.data.empty() || f.data[0] != 1)
                std::fprintf(stderr, "TNC link: the soft TNC refused to register %s\n", f.from.c_str());
            break;
        case 'C': connected(f); break;
        case 'D': data(f); break;
        case 'd': disconnected(f); break;
        case 'Y': outstanding(f); break;
        case 'K': heard_raw(f.data); break;
        default: break; // port information, monitored frames, ...
        }
    }

    // The channel of the AGW connection between the two calls, either way
    // round; a closing one first, as the soft TNC's word on a link that is
    // ending is about that link.
    int channel_of(const agw::Frame& f) const {
        int found = -1;
        for (int n = 1; n < channel_count; ++n) {
            const Channel& ch = channels_[static_cast<size_t>(n)];
            if (ch.state == Channel::State::idle) continue;
            const bool same =
                (ch.link_own == f.from && ch.remote == f.to) || (ch.link_own == f.to && ch.remote == f.from);
            if (!same) continue;
            if (ch.state == Channel::State::closing) return n;
            if (found < 0) found = n;
        }
        return found;
    }

    void connected(const agw::Frame& f) {
        const int known = channel_of(f);
        if (known >= 0) {
            Channel& ch = channels_[static_cast<size_t>(known)];
            if (ch.state == Channel::State::calling) {
                ch.state = Channel::State::linked;
                model_.connected(known, ch.called);
            }
            return;
        }
        // Someone connects in: to whichever of the two calls is an own call.
        const bool to_own = std::ranges::find(registered_, f.to) != registered_.end();
        const std::string& own = to_own ? f.to : f.from;
        const std::string& remote = to_own ? f.from : f.to;
        const int n = free_channel_for(own);
        if (n < 0) {
            send(agw::Frame{0, 'd', 0, own, remote, ""}); // no channel takes it
            return;
        }
        Channel& ch = channels_[static_cast<size_t>(n)];
        ch.state = Channel::State::linked;
        ch.link_own = own;
        ch.remote = remote;
        model_.connected(n, Address{remote, "", take_path(remote)}); // it is sent the connect text
    }

    // The first free channel whose own call was called: users' channels first.
    int free_channel_for(const std::string& own) const {
        for (int n = first_user_channel; n < channel_count; ++n) {
            if (channels_[static_cast<size_t>(n)].state == Channel::State::idle && own_call(n) == own) return n;
        }
        return -1;
    }

    void data(const agw::Frame& f) {
        const int n = channel_of(f);
        if (n >= 0 && channels_[static_cast<size_t>(n)].state == Channel::State::linked) model_.data(n, f.data);
    }

    // The soft TNC ended a link: the remote station left, it did not answer
    // after all retries, or it refused the connect.
    void disconnected(const agw::Frame& f) {
        const int n = channel_of(f);
        if (n < 0) return;
        Channel& ch = channels_[static_cast<size_t>(n)];
        const bool retry_out = f.data.find("RETRYOUT") != std::string::npos;
        const Address remote{ch.remote, "", {}};
        if (ch.state == Channel::State::linked) {
            if (retry_out)
                model_.link_failure(n, remote);
            else
                model_.disconnected(n, remote);
        } else if (ch.state == Channel::State::calling) {
            if (retry_out)
                model_.link_failure(n, remote);
            else
                model_.busy(n, remote);
        }
        end(ch);
    }

    // The answers come in the order of the queries; packets sent after the
    // query that an answer answers are not in its count.
    void outstanding(const agw::Frame& f) {
        const int n = channel_of(f);
        if (n < 0) return;
        Channel& ch = channels_[static_cast<size_t>(n)];
        if (ch.queries.empty()) return;
        const uint64_t since = ch.sent - ch.queries.front();
        ch.queries.pop_front();
        ch.outstanding = agw::number_at(f.data) + static_cast<uint32_t>(std::min<uint64_t>(since, max_held));
    }

    // A received SABM or SABME shows the path a caller came by: the
    // digipeaters in the order the frame passed them, so the way back to the
    // caller, as the status line shows it, is the reverse.
    void heard_raw(std::string_view raw) {
        if (raw.size() < 1 + 15) return;
        std::string_view frame = raw.substr(1); // the port byte
        size_t addresses = 0;
        while (addresses < 2 + agw::max_digis && frame.size() >= (addresses + 1) * 7 + 1) {
            ++addresses;
            if (static_cast<uint8_t>(frame[addresses * 7 - 1]) & 1) break;
        }
        if (addresses < 2 || !(static_cast<uint8_t>(frame[addresses * 7 - 1]) & 1)) return;
        const uint8_t control = static_cast<uint8_t>(frame[addresses * 7]) & 0xEF;
        if (control != 0x2F && control != 0x6F) return;
        const std::string caller = ax25_call(frame.substr(7, 7));
        if (caller.empty()) return;
        std::vector<std::string> back;
        for (size_t i = addresses; i-- > 2;) {
            std::string node = ax25_call(frame.substr(i * 7, 7));
            if (node.empty()) return;
            back.push_back(std::move(node));
        }
        std::erase_if(paths_heard_, [&](const auto& heard) { return heard.first == caller; });
        if (paths_heard_.size() == max_paths_heard) paths_heard_.pop_front();
        paths_heard_.emplace_back(caller, std::move(back));
    }

    std::vector<std::string> take_path(const std::string& caller) {
        for (auto it = paths_heard_.begin(); it != paths_heard_.end(); ++it) {
            if (it->first != caller) continue;
            std::vector<std::string> path = std::move(it->second);
            paths_heard_.erase(it);
            return path;
        }
        return {};
    }

    // ---- what the channel model asks ----

    // The station waits for one line after setting its call.
    Answer set_own_call(int n, std::string_view argument) override {
        std::string call;
        if (!agw::normal_call(argument, &call)) return Answer::failure_of("INVALID CALL");
        channels_[static_cast<size_t>(n)].own = call;
        sync_registrations();
        return Answer::empty_line();
    }

    // Channel 0's "connect": where its data goes, as UI frames.
    Answer set_broadcast_destination(const Address& to) override {
        if (!fits_frames(to)) return Answer::nothing();
        unproto_to_ = tncemu::call_text(to);
        unproto_via_ = to.path;
        return Answer::nothing();
    }

    Answer connect(int n, const Address& to) override {
        Channel& ch = channels_[static_cast<size_t>(n)];
        if (!fits_frames(to)) return Answer::failure_of("INVALID CALL");
        if (ch.state != Channel::State::idle) return Answer::failure_of("CHANNEL ALREADY CONNECTED");
        const std::string own = own_call(n);
        if (own.empty()) return Answer::failure_of("INVALID CALL"); // no own call to connect from
        const std::string call = tncemu::call_text(to);
        ch.state = Channel::State::calling;
        ch.link_own = own;
        ch.remote = call;
        ch.called = to;
        model_.calling(n, to);
        if (to.path.empty())
            send(agw::Frame{0, 'C', agw::pid_text, own, call, ""});
        else
            send(agw::Frame{0, 'v', agw::pid_text, own, call, agw::digi_list(to.path)});
        return Answer::nothing();
    }

    // Answered at once, as terminal mode does; the link itself ends once
    // what the station sent has been taken by the remote station.
    Answer disconnect(int n) override {
        Channel& ch = channels_[static_cast<size_t>(n)];
        if (n == 0 || ch.state == Channel::State::idle || ch.state == Channel::State::closing)
            return Answer::failure_of("CHANNEL NOT CONNECTED");
        Answer answer = model_.report_answer(n, {LinkEvent::Kind::disconnected, Address{ch.remote, "", {}}, ""});
        const bool calling = ch.state == Channel::State::calling;
        ch.state = Channel::State::closing;
        ch.deadline = clock_.now() + drain_limit;
        ch.next_query = clock_.now();
        if (calling) {
            drop_frames(ch);
            send_disconnect(ch);
        }
        return answer;
    }

    // The connect text goes with the model's connected(), as data.
    Answer set_connect_text(std::string_view) override { return Answer::nothing(); }
    Answer set_parameter(int, char, std::string_view) override {
        return Answer::nothing();
    } // the soft TNC keeps its own settings
    Answer version() override { return Answer::message_of("AGW SOFT TNC" + (version_.empty() ? "" : " " + version_)); }

    // ---- the station's data ----

    // Data for a channel comes in packets of at most the packet length,
    // as the model cuts them; channel 0's goes out unproto.
    void send(int channel, std::string_view packet) override {
        if (channel == 0)
            send_unproto(packet);
        else
            queue_data(channel, std::string(packet));
    }

    // Channel 0: one UI frame a line, to the destination via its nodes.
    void send_unproto(std::string_view bytes) {
        const std::string& to = unproto_to_.empty() ? std::string(default_unproto) : unproto_to_;
        while (!bytes.empty()) {
            const size_t cr = bytes.find(CR);
            const size_t n = cr == std::string_view::npos ? bytes.size() : cr + 1;
            const std::string text(bytes.substr(0, n));
            bytes.remove_prefix(n);
            const std::string own = own_call(0);
            if (unproto_via_.empty())
                send(agw::Frame{0, 'M', agw::pid_text, own, to, text});
            else
                send(agw::Frame{0, 'V', agw::pid_text, own, to, agw::digi_list(unproto_via_) + text});
        }
    }

    // Information for a channel without a link is lost, as on the firmware;
    // so is what a station sends although it may not. What it wrote while it
    // might is kept: the packet that reached the bound and the rest of a line
    // behind it.
    void queue_data(int n, std::string packet) {
        Channel& ch = channels_[static_cast<size_t>(n)];
        if (ch.state != Channel::State::linked && ch.state != Channel::State::calling) return;
        if (ch.held + packet.size() > max_held + 2 * packet_length) return;
        ch.held += packet.size();
        ch.frames.push_back(std::move(packet));
        send_data(n, false);
    }

    size_t held(int n) const { return n <= 0 ? 0 : channels_[static_cast<size_t>(n)].held; }

    // Packets go to the soft TNC while it holds few enough for the link;
    // after each batch it is asked how many it still holds. They never pass
    // frames still waiting for room on the line (a connect, say).
    void send_data(int n, bool all) {
        Channel& ch = channels_[static_cast<size_t>(n)];
        const bool sending =
            ch.state == Channel::State::linked || (ch.state == Channel::State::closing && !ch.disconnect_sent);
        pass_on_control();
        if (!sending || !up() || !control_.empty()) return;
        bool sent = false;
        while (!ch.frames.empty() && (all || ch.outstanding < max_outstanding)) {
            const std::string bytes =
                agw::encode(agw::Frame{0, 'D', agw::pid_text, ch.link_own, ch.remote, ch.frames.front()});
            if (!port_->queue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
                port_->flush();
                if (!port_->queue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) break;
            }
            ch.held -= ch.frames.front().size();
            ch.frames.pop_front();
            ++ch.outstanding;
            ++ch.sent;
            sent = true;
        }
        if (sent) query(ch, clock_.now());
    }

    void query(Channel& ch, Clock::time_point now) {
        ch.next_query = now + query_interval;
        if (ch.queries.size() == max_queries) return; // a soft TNC that does not answer
        send(agw::Frame{0, 'Y', 0, ch.link_own, ch.remote, ""});
        ch.queries.push_back(ch.sent);
    }

    // Links that wait: data held back is asked about again; a closing link
    // is ended once the soft TNC holds nothing more for it.
    void tend(int n, Clock::time_point now) {
        Channel& ch = channels_[static_cast<size_t>(n)];
        if (ch.state == Channel::State::linked && !ch.frames.empty() && now >= ch.next_query) query(ch, now);
        if (ch.state != Channel::State::closing) return;
        if (ch.disconnect_sent) {
            if (now >= ch.deadline) end(ch); // no word from the soft TNC: the channel is free again
            return;
        }
        if ((ch.frames.empty() && ch.outstanding == 0 && ch.queries.empty()) || now >= ch.deadline) {
            send_disconnect(ch);
        } else if (now >= ch.next_query) {
            query(ch, now);
        }
    }

    void send_disconnect(Channel& ch) {
        send(agw::Frame{0, 'd', 0, ch.link_own, ch.remote, ""});
        ch.disconnect_sent = true;
        ch.deadline = clock_.now() + closing_limit;
    }

    static void drop_frames(Channel& ch) {
        ch.frames.clear();
        ch.held = 0;
    }

    void end(Channel& ch) {
        const std::string own = ch.own;
        drop_frames(ch);
        ch = Channel{};
        ch.own = own;
    }

    agw::Reader reader_;
    std::vector<agw::Frame> frames_in_;
    std::deque<std::string> control_;
    size_t control_bytes_ = 0;
    std::array<Channel, channel_count> channels_;
    std::vector<std::string> registered_;
    std::deque<std::pair<std::string, std::vector<std::string>>> paths_heard_;
    std::string version_;
    std::string unproto_to_;
    std::vector<std::string> unproto_via_;
};

} // namespace

std::unique_ptr<TncDriver> make_agw_driver(const std::string& host, int port, const DriverClock& clock) {
    return std::make_unique<AgwDriver>(StreamPort::tcp(host, port, clock), clock);
}

} // namespace linux_platform
