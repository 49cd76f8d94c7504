// Host mode over the emulated TNC's channel model: each command frame is
// carried out by the model on the frame's channel and its answer framed
// with the host-mode codes; what the radio side left for a channel is
// handed over one item per poll.
#include "tncemu/host_mode.h"

#include <algorithm>

#include "tncemu/call_words.h"
#include "tncemu/host_mode_codes.h"

namespace tncemu {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t DC1 = 0x11; // Ctrl-Q
constexpr uint8_t CAN = 0x18; // Ctrl-X
using namespace hostmode;

// Terminal mode shows a CR from the air as CR LF; the air carries CR alone.
std::string as_on_air(std::string_view packet) {
    std::string out;
    out.reserve(packet.size());
    for (size_t i = 0; i < packet.size(); ++i) {
        if (packet[i] == LF && i > 0 && packet[i - 1] == CR) continue;
        out.push_back(packet[i]);
    }
    return out;
}

} // namespace

// Commands are seen before the terminal-mode model carries them out, so
// that JHOST1 never reaches it; Ctrl-Q and Ctrl-X, which a host sends
// before it, clear nothing here and are dropped.
HostSide::HostSide(Tnc& tnc, bool extended_poll) : tnc_(tnc), extended_poll_(extended_poll) {
    tnc_.take_commands([this](std::string_view command) {
        if (!equal_folded(command, "JHOST1")) return false;
        host_mode_ = true;
        head_len_ = 0;
        return true;
    });
}

HostSide::~HostSide() { tnc_.take_commands(nullptr); }

void HostSide::write(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (host_mode_)
            frame_byte(byte);
        else if (tnc_.model().in_command() || (byte != DC1 && byte != CAN))
            tnc_.host_write(byte);
    }
}

std::string HostSide::read_all() {
    std::string out = tnc_.host_read_all(); // terminal mode's answers
    out += to_host_;
    to_host_.clear();
    return out;
}

void HostSide::reset() { tnc_.host_reset(); }

void HostSide::frame_byte(uint8_t c) {
    if (head_len_ < head_.size()) {
        head_[head_len_++] = c;
        body_.clear();
        return;
    }
    body_.push_back(static_cast<char>(c));
    if (body_.size() == static_cast<size_t>(head_[2]) + 1) {
        head_len_ = 0;
        execute_frame();
    }
}

void HostSide::execute_frame() {
    const uint8_t channel = head_[0];
    const uint8_t kind = head_[1];
    if (kind == 1) {
        command(channel, body_);
        return;
    }
    if (channel >= Tnc::channel_count) {
        reply(channel, failure, "INVALID CHANNEL NUMBER");
        return;
    }
    if (kind != 0) {
        reply(channel, failure, "INVALID COMMAND");
        return;
    }
    // Information for a channel with no link is dropped; channel 0 sends it unproto.
    tnc_.model().send(channel, body_);
    reply(channel, ok);
}

void HostSide::command(uint8_t channel, std::string_view text) {
    const char letter = text.empty() ? '\0' : upper(text.front());
    if (channel == extended_poll_channel && letter == 'G' && extended_poll_) {
        extended_poll();
        return;
    }
    if (channel >= Tnc::channel_count) {
        reply(channel, failure, "INVALID CHANNEL NUMBER");
        return;
    }
    if (letter == 'G') {
        poll(channel, text.substr(1));
    } else if (letter == 'L') {
        link_state(channel);
    } else if (letter == 'J' && equal_folded(text, "JHOST0")) {
        reply(channel, ok);
        host_mode_ = false;
    } else if (letter == 'J' || letter == 'S') {
        reply(channel, ok); // no selection in host mode: the frame names the channel
    } else {
        tnc_command(channel, text);
    }
}

// One item per poll: "G" any, "G0" information only, "G1" link status only.
void HostSide::poll(uint8_t channel, std::string_view which) {
    collect(channel);
    std::deque<Item>& items = pending_[channel];
    const bool info_only = which == "0", status_only = which == "1";
    const auto next =
        std::ranges::find_if(items, [&](const Item& item) { return item.report ? !info_only : !status_only; });
    if (next == items.end()) {
        reply(channel, ok);
        return;
    }
    Item item = std::move(*next);
    items.erase(next);
    if (item.report) {
        reply(channel, link_status, item.bytes);
        return;
    }
    // A packet longer than a frame holds is handed over in frames.
    const std::string data = as_on_air(item.bytes);
    const size_t n = std::min(data.size(), max_info);
    to_host_.push_back(static_cast<char>(channel));
    to_host_.push_back(static_cast<char>(connected_info));
    to_host_.push_back(static_cast<char>(n - 1));
    to_host_.append(data, 0, n);
    if (n < data.size()) items.push_front({data.substr(n), false});
}

void HostSide::extended_poll() {
    std::string list;
    for (int n = 0; n < Tnc::channel_count; ++n) {
        collect(n);
        if (!pending_[n].empty()) list.push_back(static_cast<char>(n + 1));
    }
    reply(extended_poll_channel, ok_message, list);
}

// Link status waiting, information waiting, frames unsent, unacknowledged,
// tries, and the link state (0 disconnected, 4 connected).
void HostSide::link_state(uint8_t channel) {
    collect(channel);
    const auto reports = std::ranges::count_if(pending_[channel], [](const Item& item) { return item.report; });
    const auto infos = static_cast<long>(pending_[channel].size()) - reports;
    const std::string counts =
        std::to_string(reports) + " " + std::to_string(infos) + " 0 0 0 " + (tnc_.connected(channel) ? "4" : "0");
    reply(channel, ok_message, counts);
}

// The model carries the command out; its answer is framed with the codes.
// An own call set is confirmed without a message, and the outcome of a
// connect or disconnect comes as link status.
void HostSide::tnc_command(uint8_t channel, std::string_view text) {
    ChannelModel& model = tnc_.model();
    const char letter = upper(text.front());
    std::string_view argument = text.substr(1);
    if (letter == 'I' && next_word(&argument).empty()) {
        reply(channel, ok_message, model.own_call(channel));
        return;
    }
    Address to;
    if (letter == 'C' && channel != 0 && parse_address(text.substr(1), &to) && model.taken(channel)) {
        reply(channel, failure, "CHANNEL ALREADY CONNECTED");
        return;
    }
    const Answer answer = model.command(channel, text);
    switch (answer.kind) {
    case Answer::Kind::message: reply(channel, letter == 'I' ? ok : ok_message, answer.text); break;
    case Answer::Kind::failure: reply(channel, failure, answer.text); break;
    case Answer::Kind::report:
        reply(channel, ok);
        pending_[channel].push_back({answer.text, true});
        break;
    case Answer::Kind::none:
    case Answer::Kind::line:
    case Answer::Kind::later: reply(channel, ok); break;
    }
}

void HostSide::collect(int channel) {
    for (Tnc::Stored& stored : tnc_.take_stored(channel))
        pending_[static_cast<size_t>(channel)].push_back({std::move(stored.bytes), stored.report});
}

void HostSide::reply(uint8_t channel, uint8_t code, std::string_view text) {
    to_host_.push_back(static_cast<char>(channel));
    to_host_.push_back(static_cast<char>(code));
    if (code == ok) return;
    to_host_.append(text.substr(0, std::min(text.find('\0'), text.size())));
    to_host_.push_back('\0');
}

} // namespace tncemu
