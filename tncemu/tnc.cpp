// The emulated TNC: the channel model over emulated stations. The radio
// side keeps the peer of each link, the stations the host can reach, the
// calls nobody answers and the broadcasts of channel 0.
#include "tncemu/tnc.h"

#include <algorithm>
#include <array>
#include <map>

namespace tncemu {
namespace {

constexpr size_t max_broadcasts = size_t{64} * 1024;
constexpr size_t max_commands_kept = 10000;
constexpr const char* version_text = "tncemu terminal-mode TNC emulator 1.0";

// A station's call as the report of its link's end names it.
Address call_only(const Address& a) { return Address{a.call, a.ssid, {}}; }

} // namespace

// Carries out what the channel model asks of the radio side and holds the link state that the Tnc
// methods work on. A link is entered in channels before the model hears of it, and taken out
// before the model or the peer is told of its end.
struct Tnc::State : RadioSide {
    // connecting: a reachable station is asked to accept; calling: a
    // connect request that nobody answers, until it fails.
    enum class Mode { idle, connecting, calling, linked };

    // peer is set only in linked mode and is not owned. link and fails_at keep old values after a
    // link or call ends, so mode has to be checked before they are used.
    struct Channel {
        Mode mode = Mode::idle;
        Peer* peer = nullptr;
        Address link;
        std::vector<std::string> early; // sent by a peer while its connect completes
        std::chrono::milliseconds fails_at{};
    };

    explicit State(Tnc& t) : tnc(t) {
        model.on_command([this](std::string_view command) {
            // Drops the oldest command at the limit, so the list holds the latest 10000.
            if (commands.size() == max_commands_kept) commands.pop_front();
            commands.emplace_back(command);
            // Runs before the command is carried out, so a connect on a channel whose call has
            // just run out finds it idle again. It also comes before the filter, so commands the
            // filter takes still end overdue calls.
            end_unanswered_calls();
            return filter && filter(command);
        });
    }

    Tnc& tnc;
    ChannelModel model{*this};
    std::array<Channel, channel_count> channels;
    std::string broadcasts;
    std::deque<std::string> commands;
    std::map<std::string, Reachable*> reachable;
    std::vector<Monitor*> monitors;
    std::function<bool(std::string_view)> filter;
    std::chrono::milliseconds link_failure_delay{0};
    std::function<std::chrono::milliseconds()> now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    // ---- what the model asks ----

    Answer set_own_call(int channel, std::string_view) override {
        return Answer::message_of("MYCALL " + model.own_call(channel));
    }

    Answer connect(int n, const Address& to) override {
        Channel& ch = channels[n];
        if (ch.mode != Mode::idle)
            return Answer::failure_of("(" + std::to_string(n) + ") ALREADY CONNECTED to " + call_text(ch.link));
        // Looked up by call alone: a request for CZ1XXX-5 finds the station registered as CZ1XXX.
        const auto found = reachable.find(to.call);
        Peer* peer = nullptr;
        if (found != reachable.end()) {
            // While the station decides, the channel is neither idle nor linked: connect_in passes
            // over it, and peer_send puts packets into early instead of showing them ahead of the
            // connected report.
            ch.mode = Mode::connecting;
            ch.early.clear();
            peer = found->second->accept_connect(tnc, n);
            ch.mode = Mode::idle;
        }
        // An unknown call and a station that refuses are treated alike from here on.
        if (peer == nullptr) {
            ch.early.clear();
            if (link_failure_delay.count() > 0) {
                ch.mode = Mode::calling;
                ch.link = to;
                // With a delay of 3000 ms and a clock at 10000, the call stands at 12999 and fails
                // at the first check from 13000 on.
                ch.fails_at = now() + link_failure_delay;
                model.calling(n, to);
                return Answer::nothing();
            }
            return model.report_answer(n, {LinkEvent::Kind::link_failure, call_only(to), ""});
        }
        start_link(n, peer, to);
        // What the station sent on accepting follows the report.
        Answer answer = model.report_answer(n, {LinkEvent::Kind::connected, to, ""});
        for (const std::string& packet : ch.early) model.shown_data(n, packet);
        ch.early.clear();
        return answer;
    }

    Answer disconnect(int n) override {
        Channel& ch = channels[n];
        // A call under way has no peer to tell, so ending it only frees the channel and reports.
        if (ch.mode == Mode::calling) {
            ch.mode = Mode::idle;
            return model.report_answer(n, {LinkEvent::Kind::disconnected, call_only(ch.link), ""});
        }
        if (n == 0 || ch.mode != Mode::linked) return Answer::failure_of("CHANNEL NOT CONNECTED");
        Peer* peer = ch.peer;
        // The channel is freed and the answer built before the peer is told. If the peer connects
        // again from its callback, it may get this same channel, and start_link then overwrites
        // link without harm to the answer.
        ch.mode = Mode::idle;
        ch.peer = nullptr;
        Answer answer = model.report_answer(n, {LinkEvent::Kind::disconnected, call_only(ch.link), ""});
        peer->disconnected(); // last: the peer may act on the TNC again
        return answer;
    }

    void send(int n, std::string_view bytes) override {
        if (n == 0) {
            add_broadcast(bytes);
            return;
        }
        Channel& ch = channels[n];
        // In any other mode the bytes are dropped, which is how text written during an unanswered
        // call gets lost.
        if (ch.mode == Mode::linked) ch.peer->received(bytes);
    }

    // The model keeps the destination and the connect text itself, where the Tnc getters read
    // them, so the radio side has nothing to add.
    Answer set_broadcast_destination(const Address&) override { return Answer::nothing(); }
    Answer set_connect_text(std::string_view) override { return Answer::nothing(); }
    Answer set_parameter(int, char, std::string_view) override { return Answer::nothing(); }
    Answer version() override { return Answer::message_of(version_text); }

    // ---- the stations ----

    void add_broadcast(std::string_view bytes) {
        broadcasts.append(bytes);
        // Cuts from the front: 65530 bytes held plus 10 new ones make 65540, so the oldest 4 go.
        // Monitors still get the new bytes in full.
        if (broadcasts.size() > max_broadcasts) broadcasts.erase(0, broadcasts.size() - max_broadcasts);
        // The loop walks the vector itself, so a monitor must not add or remove monitors from
        // inside broadcast().
        for (Monitor* m : monitors) m->broadcast(bytes);
    }

    void start_link(int n, Peer* peer, const Address& link) {
        Channel& ch = channels[n];
        ch.mode = Mode::linked;
        ch.peer = peer;
        ch.link = link;
    }

    // Calls that nobody answered fail; the report waits for the next selection.
    void end_unanswered_calls() {
        for (int n = 1; n < channel_count; ++n) {
            Channel& ch = channels[n];
            if (ch.mode != Mode::calling || now() < ch.fails_at) continue;
            // Idle before the report, so the channel can be used again whether or not the host has
            // selected it and read the failure.
            ch.mode = Mode::idle;
            model.link_failure(n, call_only(ch.link));
        }
    }
};

Tnc::Tnc() : s_(std::make_unique<State>(*this)) {}

Tnc::~Tnc() {
    // Peers are told while the state still exists, and each channel is cleared first, so a peer
    // that answers with peer_disconnect finds no link and nothing happens.
    for (State::Channel& ch : s_->channels) {
        Peer* peer = ch.peer;
        ch.mode = State::Mode::idle;
        ch.peer = nullptr;
        if (peer != nullptr) peer->disconnected();
    }
}

void Tnc::host_write(uint8_t c) { s_->model.write(c); }

void Tnc::host_write(std::string_view bytes) { s_->model.write(bytes); }

bool Tnc::host_readable() const { return s_->model.readable(); }

bool Tnc::holds_for_user_channel() const { return s_->model.stored_on_user_channel(); }

uint8_t Tnc::host_read() { return s_->model.read(); }

std::string Tnc::host_read_all() { return s_->model.read_all(); }

void Tnc::host_reset() { s_->model.reset_stream(); }

ChannelModel& Tnc::model() { return s_->model; }

void Tnc::take_commands(std::function<bool(std::string_view)> filter) { s_->filter = std::move(filter); }

int Tnc::connect_in(Peer* peer, const Address& address) {
    State& s = *s_;
    if (peer == nullptr || address.call.empty()) return -1;
    for (int n = ChannelModel::first_user_channel; n <= ChannelModel::last_user_channel; ++n) {
        // Takes the lowest idle channel. One on which the host is still calling counts as taken:
        // with 1 linked and 2 calling, the station gets 3.
        if (s.channels[n].mode != State::Mode::idle) continue;
        // The link has to stand before the model is told, since send() delivers the connect text
        // only on a linked channel. The peer's received() can therefore run before this method has
        // returned the channel number.
        s.start_link(n, peer, address);
        s.model.connected(n, address); // the model sends the connect text
        return n;
    }
    return -1;
}

void Tnc::peer_send(int channel, std::string_view bytes) {
    State& s = *s_;
    // The range check guards the array index below and also keeps peers off channel 0, which
    // carries no link.
    if (channel < 1 || channel >= channel_count || bytes.empty()) return;
    State::Channel& ch = s.channels[channel];
    if (ch.mode == State::Mode::connecting) ch.early.emplace_back(bytes);
    if (ch.mode == State::Mode::linked) s.model.shown_data(channel, bytes);
}

void Tnc::peer_disconnect(int channel) {
    State& s = *s_;
    // A channel in connecting mode is not linked yet, so a station cannot hang up from inside
    // accept_connect; it refuses by returning nullptr.
    if (channel < 1 || channel >= channel_count || s.channels[channel].mode != State::Mode::linked) return;
    State::Channel& ch = s.channels[channel];
    ch.mode = State::Mode::idle;
    ch.peer = nullptr;
    s.model.disconnected(channel, call_only(ch.link));
}

// A second station under the same call replaces the first. The pointer is not owned, so the
// station must be removed before it is destroyed.
void Tnc::add_reachable(const std::string& call, Reachable* station) { s_->reachable[call] = station; }

void Tnc::remove_reachable(const std::string& call) { s_->reachable.erase(call); }

void Tnc::end_unanswered_calls() { s_->end_unanswered_calls(); }

bool Tnc::calling(int channel) const {
    return channel >= 1 && channel < channel_count && s_->channels[channel].mode == State::Mode::calling;
}

// Applies to later connect requests; a call already under way keeps the fails_at it was given.
void Tnc::set_link_failure_delay(std::chrono::milliseconds delay) { s_->link_failure_delay = delay; }

// Deadlines are stored as readings of the clock in use, so change it only while no call is under
// way.
void Tnc::set_clock(std::function<std::chrono::milliseconds()> now) { s_->now = std::move(now); }

std::chrono::milliseconds Tnc::now() const { return s_->now(); }

bool Tnc::reachable(const std::string& call) const { return s_->reachable.contains(call); }

int Tnc::selected_channel() const { return s_->model.selected(); }

std::string Tnc::my_call(int channel) const { return s_->model.own_call(channel); }

std::string Tnc::connect_text() const { return s_->model.connect_text(); }

std::string Tnc::broadcast_destination() const { return s_->model.broadcast_destination(); }

std::string Tnc::broadcasts() const { return s_->broadcasts; }

std::string Tnc::take_broadcasts() {
    std::string out;
    out.swap(s_->broadcasts);
    return out;
}

bool Tnc::connected(int channel) const {
    return channel >= 1 && channel < channel_count && s_->channels[channel].mode == State::Mode::linked;
}

std::vector<std::string> Tnc::commands() const { return {s_->commands.begin(), s_->commands.end()}; }

void Tnc::clear_commands() { s_->commands.clear(); }

std::vector<Tnc::Stored> Tnc::take_stored(int channel) { return s_->model.take_stored(channel); }

void Tnc::add_monitor(Monitor* m) {
    // Adding a monitor twice has no effect, so it sees each broadcast once and a single remove is
    // enough.
    if (std::find(s_->monitors.begin(), s_->monitors.end(), m) == s_->monitors.end()) s_->monitors.push_back(m);
}

void Tnc::remove_monitor(Monitor* m) { std::erase(s_->monitors, m); }

} // namespace tncemu
