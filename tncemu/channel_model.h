// The terminal-mode channel model: what a TNC in terminal mode shows the
// station, written once for the emulated TNC and for every driver. Channels
// 0 to 10, each with its own call and the station linked on it; the station's
// byte stream taken apart (command_stream.h); the answers to its selections
// (the two lines, the second the channel's status line, then what arrived
// for the channel while it was not looked at) and to its commands; link
// reports in the firmware's words. What stands behind the model, the radio
// side, is reached by structured calls both ways: the model asks it to
// connect, disconnect, send and set calls (RadioSide), and it tells the
// model of links and data (the up-calls below).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tncemu/call_words.h"
#include "tncemu/command_stream.h"

namespace tncemu {

// A change of a channel's link, as a link report tells it.
struct LinkEvent {
    enum class Kind {
        connected,    // "(n) CONNECTED to CALL via NODES"
        disconnected, // "(n) DISCONNECTED fm CALL"
        link_failure, // "(n) LINK FAILURE with CALL": no answer after the retries
        busy,         // the called station is busy: shown as a link failure
        other,        // a report that changes nothing, in the TNC's own words
    };
    Kind kind = Kind::other;
    Address who;       // the station the report names
    std::string words; // other: "(n) LINK RESET fm CZ1ABC", without the framing
};

// A radio side's answer to one command of the station.
struct Answer {
    enum class Kind {
        none,    // no answer (the firmware answers these commands with nothing)
        line,    // an empty line (an own call set through a driver)
        message, // "* TEXT *"
        failure, // "* TEXT *", a command refused
        report,  // a link report, the outcome of a connect or disconnect
        later,   // the answer comes later, by ChannelModel::answered
    };
    Kind kind = Kind::none;
    std::string text;                               // message, failure: TEXT; report: the report's words
    LinkEvent::Kind event = LinkEvent::Kind::other; // report: what it tells

    static Answer nothing() { return {}; }
    static Answer empty_line() { return {Kind::line, ""}; }
    static Answer message_of(std::string text) { return {Kind::message, std::move(text)}; }
    static Answer failure_of(std::string text) { return {Kind::failure, std::move(text)}; }
    static Answer pending() { return {Kind::later, ""}; }
};

// What stands behind the model. Channel numbers are 0 to 10; a connect
// concerns 1 to 10, a disconnect any of them, and data on 0 goes out
// unproto to the broadcast destination. Each call returns the answer the station reads,
// or Answer::pending() when it comes later (by ChannelModel::answered); a
// connect's or disconnect's outcome that is known at once is returned as
// ChannelModel::report_answer(...).
class RadioSide {
public:
    virtual ~RadioSide() = default;
    // The own call of a channel (the station's MyCall, SecretCall, ...), as
    // the station wrote it; empty asks for the call set.
    virtual Answer set_own_call(int channel, std::string_view call) = 0;
    // A connect out to `to` through its path. The outcome, when it comes
    // later, is told by connected, link_failure or busy.
    virtual Answer connect(int channel, const Address& to) = 0;
    // Ends the link (or the call under way) on the channel; a side that has
    // none there answers Answer::failure_of("CHANNEL NOT CONNECTED") (it is
    // asked on every channel, as a TNC may hold a link the model has not
    // been told of yet).
    virtual Answer disconnect(int channel) = 0;
    // The station's data for the channel, in packets cut as the model was told.
    virtual void send(int channel, std::string_view bytes) = 0;
    // Where channel 0's data goes: a destination call via its nodes.
    virtual Answer set_broadcast_destination(const Address& to) = 0;
    // The text sent to each station that connects in; empty: none.
    virtual Answer set_connect_text(std::string_view text) = 0;
    // A parameter the TNC keeps (Y, O, M), its letter and its value as given.
    virtual Answer set_parameter(int channel, char letter, std::string_view value) = 0;
    virtual Answer version() = 0;
    // The TNC sends the connect text itself (a firmware's ESC U); otherwise
    // the model sends it when a station connects in.
    virtual bool sends_connect_text() const { return false; }
};

class ChannelModel {
public:
    static constexpr int channel_count = 11; // 0 broadcast, 1..10
    static constexpr int first_user_channel = 1, last_user_channel = 8;
    static constexpr size_t max_store = size_t{64} * 1024; // data per channel; beyond it data is lost
    static constexpr size_t max_report_words = 160;

    // packet_size 0: the station's data goes to the radio side as it comes;
    // otherwise it is gathered into packets of at most that size, each
    // ending after its last CR where it holds one.
    explicit ChannelModel(RadioSide& radio, size_t packet_size = 0) : radio_(radio), packet_size_(packet_size) {}
    ChannelModel(const ChannelModel&) = delete;
    ChannelModel& operator=(const ChannelModel&) = delete;

    // ---- the station's side: its terminal-mode byte stream ----
    void write(std::string_view bytes);
    void write(uint8_t c) { write(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
    // Data gathered for a packet goes now (the station waits, or its pass ended).
    void flush_data();
    // The station went away: a half-received command is forgotten.
    void reset_stream() { splitter_.reset(); }
    bool readable() const { return out_pos_ < out_.size(); }
    uint8_t read(); // 0 when nothing waits
    std::string read_all();
    // An answer is still owed to a command the station sent.
    bool answer_owed() const { return !slots_.empty(); }
    // Something was stored for a channel since the last call.
    bool take_fresh();
    // Something waits on a channel stations connect in on, which the station
    // selects again every pass.
    bool stored_on_user_channel() const;
    // Each command as the station sent it, before it is carried out; an
    // observer that returns true has taken it (host mode's JHOST1).
    void on_command(std::function<bool(std::string_view)> observer) { observer_ = std::move(observer); }

    // A command is under way (its ESC came, its CR not yet).
    bool in_command() const { return splitter_.in_command(); }

    // ---- the commands, for sides that speak another framing (tncemu's
    // host mode and AGW interface): carried out on a channel, the answer
    // returned. A command is its letter and arguments ("C CZ0BOX via
    // CZ0NOD"); a selection is no command here. ----
    Answer command(int channel, std::string_view text);
    Answer own_call(int channel, std::string_view argument);
    Answer connect(int channel, std::string_view argument);
    Answer disconnect(int channel);
    void send(int channel, std::string_view bytes) { radio_.send(channel, bytes); }

    // ---- the radio side's up-calls ----
    // A link began: a station connected in (it is sent the connect text) or
    // a connect of the station's was answered.
    void connected(int channel, const Address& who) { event(channel, {LinkEvent::Kind::connected, who, ""}); }
    void disconnected(int channel, const Address& who) { event(channel, {LinkEvent::Kind::disconnected, who, ""}); }
    void link_failure(int channel, const Address& who) { event(channel, {LinkEvent::Kind::link_failure, who, ""}); }
    void busy(int channel, const Address& who) { event(channel, {LinkEvent::Kind::busy, who, ""}); }
    // Any link report, stored for the next selection of its channel.
    void event(int channel, const LinkEvent& e);
    // A connect under way takes the channel: its status line names the called station.
    void calling(int channel, const Address& to);
    // The link is gone without a report (the TNC lost it while out of reach).
    void lost(int channel);
    // Data a station sent, as the air carries it (lines end in CR); shown
    // with the line feed terminal mode adds after each CR.
    void data(int channel, std::string_view bytes);
    // Data already in the form terminal mode shows (the emulated stations').
    void shown_data(int channel, std::string_view bytes);
    // The answer to the oldest command answered Answer::pending().
    void answered(const Answer& answer);
    // The outcome of a connect or disconnect as that command's answer; the
    // channel changes at once.
    Answer report_answer(int channel, const LinkEvent& e);

    // ---- what the model shows ----
    int selected() const { return selected_; }
    bool linked(int channel) const;
    bool taken(int channel) const; // linked or calling
    std::string own_call(int channel) const;
    const std::string& connect_text() const { return connect_text_; }
    // "INFO via CZ0NOD", empty before one is set.
    std::string broadcast_destination() const { return has_broadcast_ ? address_text(broadcast_) : ""; }
    const Address* link(int channel) const; // the linked or called station; nullptr when none

    // What waits for the station on a channel, oldest first.
    struct Stored {
        std::string bytes; // data as shown, or a report's words
        bool report = false;
        LinkEvent::Kind event = LinkEvent::Kind::other;
        Address who;
    };
    std::vector<Stored> take_stored(int channel); // taken, as a selection takes it

private:
    enum class State { idle, calling, linked };
    struct Channel {
        State state = State::idle;
        Address link;
        std::string own_call;
        std::deque<Stored> store;
        size_t stored_bytes = 0;
    };
    // An answer not yet handed to the station: one that comes later, or a
    // selection behind it, answered in its turn.
    struct Slot {
        bool ready = false;
        int select = -1;   // a selection of this channel
        std::string bytes; // ready: the answer
    };

    void execute(std::string_view command);
    Answer set_connect_text(std::string_view argument);
    void give(const Answer& answer);
    void give_selection(int channel);
    void release();
    void select_now(int channel);
    void status_line(int channel);
    std::string render(const Answer& answer) const;
    std::string report_words(int channel, const LinkEvent& e) const;
    bool apply(int channel, const LinkEvent& e); // true when a station connected in
    void store(int channel, Stored item);
    void take_data(std::string_view bytes);
    static bool valid(int channel) { return channel >= 0 && channel < channel_count; }

    RadioSide& radio_;
    size_t packet_size_;
    CommandSplitter splitter_;
    std::string data_;
    std::array<Channel, channel_count> channels_;
    int selected_ = 0;
    Address broadcast_;
    bool has_broadcast_ = false;
    std::string connect_text_;
    std::deque<Slot> slots_;
    std::string out_;
    size_t out_pos_ = 0;
    bool fresh_ = false;
    std::function<bool(std::string_view)> observer_;
};

// Data in the form terminal mode shows, as the air carries it: the line
// feed behind each CR taken out again.
std::string air_lines(std::string_view shown);

// Printable characters only, at most max of them: a TNC's text is outside input.
std::string printable(std::string_view text, size_t max);

} // namespace tncemu
