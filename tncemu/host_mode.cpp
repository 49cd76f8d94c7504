// Host mode over the emulated TNC's channels: each frame is carried out on
// the terminal-mode TNC (selecting the frame's channel first) and its
// terminal answer is turned into the host-mode answer; what the radio side
// left for a channel is handed over one item per poll.
#include "tncemu/host_mode.h"

#include <algorithm>

namespace tncemu {
namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t DC1 = 0x11; // Ctrl-Q
constexpr uint8_t CAN = 0x18; // Ctrl-X
constexpr size_t max_command = 255;
constexpr size_t max_info = 256;
constexpr uint8_t extended_poll_channel = 255;

enum Code : uint8_t {
    ok = 0,
    ok_message = 1,
    failure = 2,
    link_status = 3,
    connected_info = 7,
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upper(x) == upper(y);
           });
}

// "* TEXT *\r\n" as terminal mode frames its messages: TEXT.
std::string_view unframed(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("* ")) line.remove_prefix(2);
    if (line.ends_with(" *")) line.remove_suffix(2);
    return line;
}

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

void HostSide::write(std::string_view bytes) {
    for (char c : bytes) {
        if (host_mode_) frame_byte(static_cast<uint8_t>(c));
        else terminal_byte(static_cast<uint8_t>(c));
    }
}

std::string HostSide::read_all() {
    std::string out = tnc_.host_read_all(); // terminal mode's answers
    out += to_host_;
    to_host_.clear();
    return out;
}

void HostSide::reset() {
    in_command_ = false;
    command_.clear();
    tnc_.host_reset();
}

// Commands are held until their CR, so that JHOST1 never reaches the
// terminal-mode interpreter; Ctrl-Q and Ctrl-X, which a host sends before
// it, clear nothing here and are dropped.
void HostSide::terminal_byte(uint8_t c) {
    if (!in_command_) {
        if (c == ESC) {
            in_command_ = true;
            command_.clear();
        } else if (c != DC1 && c != CAN) {
            tnc_.host_write(c);
        }
        return;
    }
    if (c == ESC) {
        command_.clear();
    } else if (c != CR) {
        if (command_.size() < max_command) command_.push_back(static_cast<char>(c));
    } else {
        in_command_ = false;
        if (equal_folded(command_, "JHOST1")) {
            host_mode_ = true;
            head_len_ = 0;
            return;
        }
        tnc_.host_write(ESC);
        tnc_.host_write(command_);
        tnc_.host_write(CR);
    }
}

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
    select(channel);
    tnc_.host_data(body_);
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
        terminal_command(channel, text);
    }
}

// One item per poll: "G" any, "G0" information only, "G1" link status only.
void HostSide::poll(uint8_t channel, std::string_view which) {
    collect(channel);
    std::deque<Item>& items = pending_[channel];
    const bool info_only = which == "0", status_only = which == "1";
    const auto next = std::ranges::find_if(items, [&](const Item& item) {
        return item.report ? !info_only : !status_only;
    });
    if (next == items.end()) {
        reply(channel, ok);
        return;
    }
    Item item = std::move(*next);
    items.erase(next);
    if (item.report) {
        reply(channel, link_status, unframed(item.bytes));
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
    const std::string counts = std::to_string(reports) + " " + std::to_string(infos) + " 0 0 0 " +
                               (tnc_.connected(channel) ? "4" : "0");
    reply(channel, ok_message, counts);
}

// The command runs on the terminal-mode TNC; its answer line says what it did.
void HostSide::terminal_command(uint8_t channel, std::string_view text) {
    select(channel);
    tnc_.host_write(ESC);
    tnc_.host_write(text);
    tnc_.host_write(CR);
    const std::string answer = tnc_.host_read_all();
    const std::string_view message = unframed(answer);
    const char letter = upper(text.front());
    // An empty answer and an I that sets a call both give a plain ok, but
    // the I's answer must pass the failure tests between them first.
    if (answer.empty()) { // NOLINT(bugprone-branch-clone)
        reply(channel, ok);
    } else if (message == "CHANNEL NOT CONNECTED" || message.starts_with("INVALID")) {
        reply(channel, failure, message);
    } else if (message.find(") ALREADY CONNECTED") != std::string_view::npos) {
        reply(channel, failure, "CHANNEL ALREADY CONNECTED");
    } else if (message.starts_with("(")) {
        // The outcome of a connect or disconnect comes as link status.
        reply(channel, ok);
        pending_[channel].push_back({answer, true});
    } else if (letter == 'I' && text.find_first_not_of(' ', 1) != std::string_view::npos) {
        reply(channel, ok);
    } else {
        reply(channel, ok_message, letter == 'I' ? message.substr(message.find(' ') + 1) : message);
    }
}

void HostSide::collect(int channel) {
    for (Tnc::Stored& stored : tnc_.take_stored(channel))
        pending_[static_cast<size_t>(channel)].push_back({std::move(stored.bytes), stored.report});
}

// The terminal-mode TNC addresses the selected channel; what the selection
// hands over was collected just before, so its answer carries nothing new.
void HostSide::select(int channel) {
    collect(channel);
    tnc_.host_write(ESC);
    tnc_.host_write("S" + std::to_string(channel));
    tnc_.host_write(CR);
    (void)tnc_.host_read_all();
}

void HostSide::reply(uint8_t channel, uint8_t code, std::string_view text) {
    to_host_.push_back(static_cast<char>(channel));
    to_host_.push_back(static_cast<char>(code));
    if (code == ok) return;
    to_host_.append(text.substr(0, std::min(text.find('\0'), text.size())));
    to_host_.push_back('\0');
}

} // namespace tncemu
