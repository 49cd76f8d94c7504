// The emulated terminal-mode TNC: the channel model (channel_model.h) with
// emulated stations as its radio side. The host side is the station's
// serial line; the radio side, stations that connect to it, stations the
// host can reach, and the broadcasts of channel 0. Everything runs
// synchronously in the caller's thread: a byte written by the host is acted
// on at once, and the answer is ready to be read right after.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tncemu/call_words.h"
#include "tncemu/channel_model.h"

namespace tncemu {

class Tnc;

// A station on the radio side, as the TNC sees it.
class Peer {
public:
    virtual ~Peer() = default;
    // Data the host sent on the peer's channel (bytes as sent by the host).
    virtual void received(std::string_view bytes) = 0;
    // The link ended from the TNC side (the host's ESC D, or TNC shut down).
    virtual void disconnected() = 0;
};

// A station that can be reached by a connect request of the host (ESC C on
// channels 1 to 10). Asked to connect, it returns the peer for the new link,
// or nullptr to refuse (reported as a failure to the host).
class Reachable {
public:
    virtual ~Reachable() = default;
    virtual Peer* accept_connect(Tnc& tnc, int channel) = 0;
};

class Tnc {
public:
    static constexpr int channel_count = 11; // 0 broadcast, 1..10

    Tnc();
    ~Tnc();
    Tnc(const Tnc&) = delete;
    Tnc& operator=(const Tnc&) = delete;

    // ---- host side ----
    void host_write(uint8_t c);
    void host_write(std::string_view bytes);
    bool host_readable() const;
    // A connected-in station's packets or link report wait for the host's
    // next selection of their channel.
    bool holds_for_user_channel() const;
    uint8_t host_read();         // 0 when nothing is there
    std::string host_read_all(); // everything pending for the host
    void host_reset();           // host went away: forget a half-received command
    // The channel model itself, for sides that speak another framing
    // (host mode, AGW): its commands carried out with their answers.
    ChannelModel& model();
    // A host-side command the filter returns true for is taken by it and
    // not carried out (the host mode's JHOST1).
    void take_commands(std::function<bool(std::string_view)> filter);

    // ---- radio side ----
    // A station connects in; returns the channel (first free of 1..8) or -1.
    int connect_in(Peer* peer, const Address& address);
    // A packet from the peer on channel ch (handed to the host as it is, behind
    // the status line of the next selection of ch).
    void peer_send(int channel, std::string_view bytes);
    // The peer ends its link.
    void peer_disconnect(int channel);
    // Stations the host may connect to, by call (upper case, without SSID).
    void add_reachable(const std::string& call, Reachable* station);
    void remove_reachable(const std::string& call);
    // A connect request to a station that does not answer fails with LINK
    // FAILURE after this long (0, the start value: at once). Meanwhile the
    // channel is taken: its status line names the called station, and what
    // the host writes to it is lost with the link.
    void set_link_failure_delay(std::chrono::milliseconds delay);
    // Calls nobody answered fail once their delay is over (every host
    // command checks them too).
    void end_unanswered_calls();
    // A connect of the host's to a station that does not answer is under way.
    bool calling(int channel) const;
    // The clock of that delay and of the emulated stations' timers: the
    // steady clock unless told (a test's clock).
    void set_clock(std::function<std::chrono::milliseconds()> now);
    std::chrono::milliseconds now() const;
    // A station the host may connect to is there under this call (upper
    // case, without SSID).
    bool reachable(const std::string& call) const;

    // ---- observation, for tests and monitors ----
    int selected_channel() const;
    std::string my_call(int channel) const;
    std::string connect_text() const;          // the ESC U 1 text
    std::string broadcast_destination() const; // "INFO via NODE1 NODE2" or ""
    std::string broadcasts() const;            // data sent on channel 0 so far
    std::string take_broadcasts();             // the same, and forget them
    bool connected(int channel) const;
    std::vector<std::string> commands() const; // host commands received, "S 3", "I CZ1XXX", ...
    void clear_commands();

    // What waits for the host on a channel, oldest first: a station's
    // packets and link reports, as a selection would hand them over.
    using Stored = ChannelModel::Stored;
    std::vector<Stored> take_stored(int channel); // taken, as a selection takes it

    // Monitors see channel 0 broadcasts as they go out.
    class Monitor {
    public:
        virtual ~Monitor() = default;
        virtual void broadcast(std::string_view bytes) = 0;
    };
    void add_monitor(Monitor* m);
    void remove_monitor(Monitor* m);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// A station driven by a test: connects, sends lines, reads what the host
// wrote to it, disconnects.
class ScriptedStation : public Peer, public Reachable {
public:
    ScriptedStation(Tnc& tnc, const std::string& link_text); // "CZ1XXX-5 via CZ1YYY"
    ~ScriptedStation() override;
    bool connect();                        // connect in; false when no channel is free
    void send_line(std::string_view text); // text + CR LF, one packet
    void send(std::string_view bytes);     // raw packet
    std::string take_output();             // what the host sent since the last take
    void disconnect();
    bool is_connected() const;
    int channel() const; // -1 when not connected
    void listen();       // become reachable for the host's connect requests

    void received(std::string_view bytes) override;
    void disconnected() override;
    Peer* accept_connect(Tnc& tnc, int channel) override;

private:
    Tnc& tnc_;
    Address address_;
    std::string output_;
    int channel_ = -1;
    bool listening_ = false;
};

} // namespace tncemu
