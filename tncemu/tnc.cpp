// The emulated TNC: command interpreter of the host side, channel stores and
// links to the stations on the radio side.
#include "tncemu/tnc.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace tncemu {
namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr size_t max_command = 255;        // longer commands are cut
constexpr size_t max_call = 9;
constexpr size_t max_path_nodes = 8;
constexpr size_t max_store = size_t{64} * 1024;    // per channel, for the host
constexpr size_t max_broadcasts = size_t{64} * 1024;
constexpr size_t max_commands_kept = 10000;
constexpr const char* version_line = "* tncemu terminal-mode TNC emulator 1.0 *\r\n";
constexpr const char* not_connected_line = "* CHANNEL NOT CONNECTED *\r\n";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view next_word(std::string_view* rest) {
    std::string_view s = trim_left(*rest);
    size_t end = 0;
    while (end < s.size() && !is_space(s[end])) ++end;
    *rest = s.substr(end);
    return s.substr(0, end);
}

// A call sign of letters and digits, optionally "-" and an SSID of 0 to 15,
// kept as a TNC shows it: without leading zeros, and SSID 0 left out.
bool parse_call(std::string_view word, std::string* call, std::string* ssid) {
    const size_t dash = word.find('-');
    const std::string_view base = word.substr(0, dash);
    if (base.empty() || base.size() > max_call) return false;
    for (char c : base)
        if (!is_digit(c) && !(upper(c) >= 'A' && upper(c) <= 'Z')) return false;
    int value = 0;
    if (dash != std::string_view::npos) {
        const std::string_view digits = word.substr(dash + 1);
        if (digits.empty() || digits.size() > 2) return false;
        for (char c : digits) {
            if (!is_digit(c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 15) return false;
    }
    call->clear();
    for (char c : base) call->push_back(upper(c));
    *ssid = value == 0 ? "" : std::to_string(value);
    return true;
}

bool is_via(std::string_view word) {
    return word.size() == 3 && upper(word[0]) == 'V' && upper(word[1]) == 'I' && upper(word[2]) == 'A';
}

std::string call_text(const Link& link) { return link.ssid.empty() ? link.call : link.call + "-" + link.ssid; }

// "CALL-SSID via NODE NODE", the way status lines and link reports show a link.
std::string link_text(const Link& link) {
    std::string text = call_text(link);
    for (size_t i = 0; i < link.path.size(); ++i) {
        text += i == 0 ? " via " : " ";
        text += link.path[i];
    }
    return text;
}

bool parse_channel(std::string_view arg, int* channel) {
    arg = trim_left(arg);
    while (!arg.empty() && is_space(arg.back())) arg.remove_suffix(1);
    if (arg.empty() || arg.size() > 2) return false;
    int n = 0;
    for (char c : arg) {
        if (!is_digit(c)) return false;
        n = n * 10 + (c - '0');
    }
    if (n >= Tnc::channel_count) return false;
    *channel = n;
    return true;
}

} // namespace

bool parse_link(std::string_view text, Link* link) {
    Link parsed;
    std::string_view rest = text;
    if (!parse_call(next_word(&rest), &parsed.call, &parsed.ssid)) return false;
    std::string_view word = next_word(&rest);
    if (is_via(word)) word = next_word(&rest);
    for (; !word.empty(); word = next_word(&rest)) {
        std::string node, node_ssid;
        if (parsed.path.size() == max_path_nodes || !parse_call(word, &node, &node_ssid)) return false;
        parsed.path.push_back(node_ssid.empty() ? node : node.append("-").append(node_ssid));
    }
    *link = std::move(parsed);
    return true;
}

struct Tnc::State {
    // calling: a connect request that nobody answers, until it fails.
    enum class Mode { idle, connecting, calling, linked };

    struct Channel {
        std::string my_call;
        Mode mode = Mode::idle;
        Peer* peer = nullptr;
        Link link;
        std::deque<Stored> store; // packets and reports for the host, kept until selected
        size_t stored_bytes = 0;
        std::vector<std::string> early; // sent by a peer while its connect completes
        std::chrono::milliseconds fails_at{};
    };

    std::array<Channel, channel_count> channels;
    int selected = 0;

    std::string to_host;
    size_t to_host_pos = 0;

    bool in_command = false;
    std::string command;

    std::string connect_text;
    Link broadcast_link;
    std::string broadcasts;
    std::deque<std::string> commands;
    std::map<std::string, Reachable*> reachable;
    std::vector<Monitor*> monitors;
    std::chrono::milliseconds link_failure_delay{0};
    std::function<std::chrono::milliseconds()> now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    size_t host_pending() const { return to_host.size() - to_host_pos; }

    void answer(std::string_view line) { to_host.append(line); }

    static std::string report_text(int n, std::string_view text, const std::string& call) {
        return "* (" + std::to_string(n) + ") " + std::string(text) + call + " *\r\n";
    }

    // The report that answers the host's own command on the selected channel.
    void answer_report(int n, std::string_view text, const std::string& call) { answer(report_text(n, text, call)); }

    // What the radio side does on its own (a station's packets, its connect
    // and disconnect) is kept in the channel's store and handed over behind
    // the status line when the host next selects the channel, even when it
    // is selected now. The host thus reads only answers to its own commands:
    // over a serial line with its delays, a packet sent at once could arrive
    // after the host has moved to the next channel and be taken as that
    // selection's answer. Reports are never dropped (at most two per link, and
    // a new link empties the store); data beyond the bound is lost, as frames
    // are on a congested link.
    void store(int n, std::string packet, bool report = false) {
        Channel& ch = channels[n];
        if (!report && ch.stored_bytes + packet.size() > max_store) return;
        ch.stored_bytes += packet.size();
        ch.store.push_back({std::move(packet), report});
    }

    void store_report(int n, std::string_view text, const std::string& call) {
        store(n, report_text(n, text, call), true);
    }

    void add_broadcast(std::string_view bytes) {
        broadcasts.append(bytes);
        if (broadcasts.size() > max_broadcasts) broadcasts.erase(0, broadcasts.size() - max_broadcasts);
        for (Monitor* m : monitors) m->broadcast(bytes);
    }

    void data(std::string_view bytes) {
        if (selected == 0) {
            add_broadcast(bytes);
            return;
        }
        Channel& ch = channels[selected];
        if (ch.mode == Mode::linked) ch.peer->received(bytes);
    }

    // Channel 0 counts as linked to its broadcast destination once it has one.
    void status_line(int n) {
        const Mode mode = channels[n].mode;
        const bool linked = n == 0 ? !broadcast_link.call.empty() : mode == Mode::linked || mode == Mode::calling;
        if (!linked) {
            answer(not_connected_line);
            return;
        }
        answer("* " + link_text(n == 0 ? broadcast_link : channels[n].link) + " *\r\n");
    }

    void select(std::string_view arg) {
        int n = selected;
        if (!trim_left(arg).empty() && !parse_channel(arg, &n)) {
            answer("* INVALID CHANNEL *\r\n");
            return;
        }
        selected = n;
        to_host += "* CHANNEL ";
        to_host += std::to_string(n);
        to_host += " *\r\n";
        status_line(n);
        Channel& ch = channels[n];
        for (const Stored& packet : ch.store) to_host += packet.bytes;
        ch.store.clear();
        ch.stored_bytes = 0;
    }

    void set_my_call(std::string_view arg) {
        std::string_view call = next_word(&arg);
        std::string& mine = channels[selected].my_call;
        if (!call.empty()) mine.assign(call.substr(0, max_call));
        for (char& c : mine) c = upper(c);
        answer("* MYCALL " + mine + " *\r\n");
    }

    void set_connect_text(std::string_view arg) {
        const std::string_view mode = next_word(&arg);
        if (mode == "0") connect_text.clear();
        if (mode.empty() || mode == "0") return;
        if (!arg.empty()) arg.remove_prefix(1); // the one separating space
        connect_text.assign(arg);
    }

    // A new link on channel n forgets what an earlier link left unread, so
    // that one station's lines never reach the host as another's.
    void start_link(int n, Peer* peer, const Link& link) {
        Channel& ch = channels[n];
        ch.mode = Mode::linked;
        ch.peer = peer;
        ch.link = link;
        ch.store.clear();
        ch.stored_bytes = 0;
    }

    // Ends the link on channel n; the report answers the host's ESC D, or is
    // stored when the station left on its own.
    void end_link(int n, bool by_host) {
        Channel& ch = channels[n];
        ch.mode = Mode::idle;
        ch.peer = nullptr;
        if (by_host) answer_report(n, "DISCONNECTED fm ", call_text(ch.link));
        else store_report(n, "DISCONNECTED fm ", call_text(ch.link));
    }

    void connect_out(Tnc& tnc, std::string_view arg) {
        const int n = selected;
        Link link;
        if (!parse_link(arg, &link)) {
            if (n != 0) answer("* INVALID CALL *\r\n");
            return;
        }
        if (n == 0) {
            broadcast_link = std::move(link);
            return;
        }
        Channel& ch = channels[n];
        if (ch.mode != Mode::idle) {
            answer_report(n, "ALREADY CONNECTED to ", call_text(ch.link));
            return;
        }
        const auto found = reachable.find(link.call);
        Peer* peer = nullptr;
        if (found != reachable.end()) {
            ch.mode = Mode::connecting;
            ch.early.clear();
            peer = found->second->accept_connect(tnc, n);
            ch.mode = Mode::idle;
        }
        if (peer == nullptr) {
            ch.early.clear();
            if (link_failure_delay.count() > 0) {
                ch.mode = Mode::calling;
                ch.link = std::move(link);
                ch.fails_at = now() + link_failure_delay;
                return;
            }
            answer_report(n, "LINK FAILURE with ", call_text(link));
            return;
        }
        start_link(n, peer, link);
        answer_report(n, "CONNECTED to ", link_text(link));
        for (std::string& packet : ch.early) store(n, std::move(packet));
        ch.early.clear();
    }

    // Calls that nobody answered fail; the report waits for the next selection.
    void end_unanswered_calls() {
        for (int n = 1; n < channel_count; ++n) {
            Channel& ch = channels[n];
            if (ch.mode != Mode::calling || now() < ch.fails_at) continue;
            ch.mode = Mode::idle;
            store_report(n, "LINK FAILURE with ", call_text(ch.link));
        }
    }

    void disconnect() {
        const int n = selected;
        Channel& ch = channels[n];
        if (ch.mode == Mode::calling) {
            ch.mode = Mode::idle;
            answer_report(n, "DISCONNECTED fm ", call_text(ch.link));
            return;
        }
        if (n == 0 || ch.mode != Mode::linked) {
            answer(not_connected_line);
            return;
        }
        Peer* peer = ch.peer;
        end_link(n, true);
        peer->disconnected(); // last: the peer may act on the TNC again
    }

    void execute(Tnc& tnc) {
        if (commands.size() == max_commands_kept) commands.pop_front();
        commands.push_back(command);
        end_unanswered_calls();
        if (command.empty()) return;
        const std::string_view arg = std::string_view(command).substr(1);
        switch (upper(command[0])) {
        case 'S': select(arg); break;
        case 'I': set_my_call(arg); break;
        case 'C': connect_out(tnc, arg); break;
        case 'D': disconnect(); break;
        case 'U': set_connect_text(arg); break;
        case 'V': answer(version_line); break;
        case 'Y':
        case 'O':
        case 'M': break;
        default: answer("* INVALID COMMAND *\r\n"); break;
        }
    }
};

Tnc::Tnc() : s_(std::make_unique<State>()) {}

Tnc::~Tnc() {
    for (State::Channel& ch : s_->channels) {
        Peer* peer = ch.peer;
        ch.mode = State::Mode::idle;
        ch.peer = nullptr;
        if (peer != nullptr) peer->disconnected();
    }
}

void Tnc::host_write(uint8_t c) { host_write(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

void Tnc::host_write(std::string_view bytes) {
    State& s = *s_;
    while (!bytes.empty()) {
        if (!s.in_command) {
            // Data up to the next command goes out as one piece.
            const size_t esc = bytes.find(static_cast<char>(ESC));
            if (esc != 0) s.data(bytes.substr(0, esc));
            if (esc == std::string_view::npos) return;
            bytes.remove_prefix(esc + 1);
            s.in_command = true;
            s.command.clear();
            continue;
        }
        const uint8_t c = static_cast<uint8_t>(bytes.front());
        bytes.remove_prefix(1);
        if (c == ESC) {
            s.command.clear(); // a new command replaces an unfinished one
        } else if (c == CR) {
            s.in_command = false;
            s.execute(*this);
        } else if (s.command.size() < max_command) {
            s.command.push_back(static_cast<char>(c));
        }
    }
}

void Tnc::host_data(std::string_view bytes) { s_->data(bytes); }

bool Tnc::host_readable() const { return s_->host_pending() > 0; }

uint8_t Tnc::host_read() {
    State& s = *s_;
    if (s.host_pending() == 0) return 0;
    const uint8_t c = static_cast<uint8_t>(s.to_host[s.to_host_pos++]);
    if (s.to_host_pos == s.to_host.size()) {
        s.to_host.clear();
        s.to_host_pos = 0;
    } else if (s.to_host_pos >= 4096 && s.to_host_pos * 2 >= s.to_host.size()) {
        s.to_host.erase(0, s.to_host_pos); // a host that reads while more arrives
        s.to_host_pos = 0;
    }
    return c;
}

std::string Tnc::host_read_all() {
    State& s = *s_;
    std::string out = s.to_host.substr(s.to_host_pos);
    s.to_host.clear();
    s.to_host_pos = 0;
    return out;
}

void Tnc::host_reset() {
    s_->in_command = false;
    s_->command.clear();
}

int Tnc::connect_in(Peer* peer, const Link& link) {
    State& s = *s_;
    if (peer == nullptr || link.call.empty()) return -1;
    for (int n = 1; n <= 8; ++n) {
        if (s.channels[n].mode != State::Mode::idle) continue;
        s.start_link(n, peer, link);
        s.store_report(n, "CONNECTED to ", link_text(link));
        if (!s.connect_text.empty()) peer->received(s.connect_text + "\r");
        return n;
    }
    return -1;
}

void Tnc::peer_send(int channel, std::string_view bytes) {
    State& s = *s_;
    if (channel < 1 || channel >= channel_count || bytes.empty()) return;
    State::Channel& ch = s.channels[channel];
    if (ch.mode == State::Mode::connecting) ch.early.emplace_back(bytes);
    if (ch.mode == State::Mode::linked) s.store(channel, std::string(bytes));
}

void Tnc::peer_disconnect(int channel) {
    State& s = *s_;
    if (channel < 1 || channel >= channel_count || s.channels[channel].mode != State::Mode::linked) return;
    s.end_link(channel, false);
}

void Tnc::add_reachable(const std::string& call, Reachable* station) { s_->reachable[call] = station; }

void Tnc::remove_reachable(const std::string& call) { s_->reachable.erase(call); }

void Tnc::end_unanswered_calls() { s_->end_unanswered_calls(); }

void Tnc::set_link_failure_delay(std::chrono::milliseconds delay) { s_->link_failure_delay = delay; }

void Tnc::set_clock(std::function<std::chrono::milliseconds()> now) { s_->now = std::move(now); }

int Tnc::selected_channel() const { return s_->selected; }

std::string Tnc::my_call(int channel) const {
    if (channel < 0 || channel >= channel_count) return "";
    return s_->channels[channel].my_call;
}

std::string Tnc::connect_text() const { return s_->connect_text; }

std::string Tnc::broadcast_destination() const {
    return s_->broadcast_link.call.empty() ? "" : link_text(s_->broadcast_link);
}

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

std::vector<Tnc::Stored> Tnc::take_stored(int channel) {
    if (channel < 0 || channel >= channel_count) return {};
    State::Channel& ch = s_->channels[channel];
    std::vector<Stored> taken(std::make_move_iterator(ch.store.begin()), std::make_move_iterator(ch.store.end()));
    ch.store.clear();
    ch.stored_bytes = 0;
    return taken;
}

void Tnc::add_monitor(Monitor* m) {
    if (std::find(s_->monitors.begin(), s_->monitors.end(), m) == s_->monitors.end()) s_->monitors.push_back(m);
}

void Tnc::remove_monitor(Monitor* m) { std::erase(s_->monitors, m); }

} // namespace tncemu
