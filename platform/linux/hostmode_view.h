// The terminal-mode view a host-mode driver presents to the station: per
// channel the connected station and what arrived for it and was not yet
// handed over, and the byte stream the station reads. The station's
// selection of a channel is answered here, at once, with the two lines it
// reads (the second the channel's status line) and then what is stored for
// the channel; a station's data and link reports reach the station only
// there, so nothing arrives between a selection and its answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace linux_platform {

class HostModeView {
public:
    static constexpr int channel_count = 11; // 0 broadcast, 1..10
    static constexpr size_t max_store = size_t{64} * 1024; // per channel; data beyond is lost
    static constexpr size_t max_link_text = 120;

    // ---- what the station reads ----
    bool readable() const { return out_pos_ < out_.size(); }
    uint8_t read();
    // A line (or lines) the station reads next, terminal-mode framed already.
    void answer(std::string_view bytes) { out_ += bytes; }
    // "S n" (the text after the S): the selection's answer; false when n is no channel.
    bool select(std::string_view argument);
    int selected() const { return selected_; }

    // ---- what the TNC reported ----
    // Data a station sent on the channel, as the air carries it (lines end
    // in CR); stored with the line feed terminal mode shows after each CR.
    void data(int channel, std::string_view bytes);
    // A link status message as the TNC words it ("(3) CONNECTED to CZ1ABC
    // via CZ0NOD"); updates the channel's station and gives the report line
    // the station reads ("* (3) CONNECTED to CZ1ABC via CZ0NOD *\r\n").
    std::string status(int channel, std::string_view text);
    void store(int channel, std::string line); // a report line, kept whatever the bound
    void set_broadcast_destination(std::string_view connect_argument);
    bool connected(int channel) const;
    void disconnected(int channel); // the link is gone without a report (the TNC lost it)
    // The channel's status line names this link ("CZ1ABC via CZ0NOD") before
    // any report does: a connect under way takes the channel.
    void set_link(int channel, std::string_view link);
    // Something was stored since the last call.
    bool take_fresh();

private:
    struct Channel {
        std::string link; // "CZ1ABC-5 via CZ0NOD", empty when none
        std::deque<std::string> stored;
        size_t stored_bytes = 0;
    };

    void status_line(int channel);
    void put(int channel, std::string bytes, bool bounded);

    std::array<Channel, channel_count> channels_;
    std::string broadcast_link_;
    int selected_ = 0;
    bool fresh_ = false;
    std::string out_;
    size_t out_pos_ = 0;
};

} // namespace linux_platform
