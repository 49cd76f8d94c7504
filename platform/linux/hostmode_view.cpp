#include "platform/linux/hostmode_view.h"

#include "platform/linux/command_words.h"

namespace linux_platform {
namespace {

constexpr char CR = '\r';

// Printable characters only, at most max of them: a TNC's text is outside input.
std::string printable(std::string_view text, size_t max) {
    std::string out;
    for (char c : text) {
        if (out.size() == max) break;
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
    }
    return out;
}

} // namespace

uint8_t HostModeView::read() {
    if (!readable()) return 0;
    const auto c = static_cast<uint8_t>(out_[out_pos_++]);
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    return c;
}

bool HostModeView::select(std::string_view argument) {
    while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
    while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
    int n = selected_;
    if (!argument.empty()) {
        if (argument.size() > 2) return false;
        n = 0;
        for (char c : argument) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n >= channel_count) return false;
    }
    selected_ = n;
    out_ += "* CHANNEL " + std::to_string(n) + " *\r\n";
    status_line(n);
    Channel& ch = channels_[static_cast<size_t>(n)];
    for (const std::string& item : ch.stored) out_ += item;
    ch.stored.clear();
    ch.stored_bytes = 0;
    return true;
}

// Channel 0 counts as linked to its broadcast destination once it has one.
void HostModeView::status_line(int channel) {
    const std::string& link = channel == 0 ? broadcast_link_ : channels_[static_cast<size_t>(channel)].link;
    out_ += link.empty() ? "* CHANNEL NOT CONNECTED *\r\n" : "* " + link + " *\r\n";
}

void HostModeView::data(int channel, std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size() + 8);
    for (char c : bytes) {
        shown.push_back(c);
        if (c == CR) shown.push_back('\n');
    }
    put(channel, std::move(shown), true);
}

std::string HostModeView::status(int channel, std::string_view text) {
    std::string words = printable(text, max_link_text + 40);
    // After "(n) ": the event, and the station it concerns.
    const size_t close = words.starts_with("(") ? words.find(") ") : std::string::npos;
    const std::string prefix = close == std::string::npos ? "" : words.substr(0, close + 2);
    std::string_view event = std::string_view(words).substr(prefix.size());
    Channel& ch = channels_[static_cast<size_t>(channel)];
    constexpr std::string_view connected_to = "CONNECTED to ", busy = "BUSY fm ";
    if (event.starts_with(connected_to)) {
        // A new link forgets what an earlier one left unread, so that one
        // station's lines never reach the station as another's.
        ch.link = printable(event.substr(connected_to.size()), max_link_text);
        ch.stored.clear();
        ch.stored_bytes = 0;
    } else if (event.starts_with("DISCONNECTED fm ") || event.starts_with("LINK FAILURE with ")) {
        ch.link.clear();
    } else if (event.starts_with(busy)) {
        // The station takes a busy station as a failed link.
        ch.link.clear();
        words = prefix + "LINK FAILURE with " + std::string(event.substr(busy.size()));
    }
    return "* " + words + " *\r\n";
}

void HostModeView::store(int channel, std::string line) { put(channel, std::move(line), false); }

void HostModeView::put(int channel, std::string bytes, bool bounded) {
    if (channel < 0 || channel >= channel_count || bytes.empty()) return;
    Channel& ch = channels_[static_cast<size_t>(channel)];
    if (bounded && ch.stored_bytes + bytes.size() > max_store) return;
    ch.stored_bytes += bytes.size();
    ch.stored.push_back(std::move(bytes));
    fresh_ = true;
}

// "INFO CZ0NOD CZ0NOX" (or with "via") shows as "INFO via CZ0NOD CZ0NOX".
void HostModeView::set_broadcast_destination(std::string_view connect_argument) {
    std::string_view rest = connect_argument;
    std::string link;
    int nodes = 0;
    for (std::string_view word = next_word(&rest); !word.empty(); word = next_word(&rest)) {
        if (!link.empty() && nodes == 0 && is_via(word)) continue;
        if (!link.empty()) link += nodes++ == 0 ? " via " : " ";
        for (char c : word) link.push_back(upper(c));
    }
    broadcast_link_ = printable(link, max_link_text);
}

bool HostModeView::connected(int channel) const {
    return channel >= 0 && channel < channel_count && !channels_[static_cast<size_t>(channel)].link.empty();
}

void HostModeView::disconnected(int channel) {
    if (channel > 0 && channel < channel_count) channels_[static_cast<size_t>(channel)].link.clear();
}

void HostModeView::set_link(int channel, std::string_view link) {
    if (channel > 0 && channel < channel_count) channels_[static_cast<size_t>(channel)].link = printable(link, max_link_text);
}

bool HostModeView::take_fresh() {
    const bool was = fresh_;
    fresh_ = false;
    return was;
}

} // namespace linux_platform
