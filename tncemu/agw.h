// The emulated TNC as a soft TNC's AGW interface (as Direwolf offers it):
// the application registers its calls, connects and disconnects, sends
// connected data and UI frames, and is told of connects, data and
// disconnects as they happen. Channels are the TNC's business here: a link
// is named by its two calls. Every frame is carried out by the channel
// model of tnc.h, so the radio users, the box and the scripted stations are
// the same as over terminal and host mode.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tncemu/agw_frame.h"
#include "tncemu/line_side.h"
#include "tncemu/tnc.h"

namespace tncemu {

class AgwSide : public LineSide {
public:
    static constexpr size_t max_registered = 16;
    static constexpr size_t packet_length = 256;

    explicit AgwSide(Tnc& tnc) : tnc_(tnc) {}

    void write(std::string_view bytes) override;
    // The frames for the application: answers, and what the radio side did
    // since the last call.
    std::string read_all() override;
    // The application went away: its links end and its calls are forgotten.
    void reset() override;

private:
    struct Connection {
        std::string own, remote; // empty own: no link on the channel
        bool calling = false;    // the application's connect, not yet answered
    };

    void frame(const agw::Frame& f);
    void connect(const agw::Frame& f);
    void send_data(const agw::Frame& f);
    void disconnect(const agw::Frame& f);
    void unproto(const agw::Frame& f);
    bool registered(const std::string& call) const;
    int channel_of(const std::string& a, const std::string& b) const;
    int free_channel() const;

    void collect();
    void collect(int channel);
    void stored(int channel, const Tnc::Stored& item);
    void report(int channel, LinkEvent::Kind event, const Address& who);
    void connected_in(int channel, const Address& who);
    void ended(int channel, std::string_view text);
    void raw_connect_request(const std::string& own, const Address& caller);
    void put(char kind, const std::string& from, const std::string& to, std::string data, uint8_t pid = 0);

    Tnc& tnc_;
    agw::Reader reader_;
    std::vector<agw::Frame> frames_;
    std::array<Connection, Tnc::channel_count> links_;
    std::vector<std::string> registered_;
    bool raw_ = false;
    std::string out_;
};

} // namespace tncemu
