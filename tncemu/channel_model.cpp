/*
 * Takes the station's byte stream apart into data and commands, passes both to the radio side, and
 * builds in out_ the bytes the station reads back. An answer that comes later holds a place in
 * slots_, and whatever is answered after it queues behind, so replies leave in the order of their
 * commands. Links and data reported by the radio side change the channel's state and wait in its
 * store until a selection moves them to out_. The radio side must therefore give its pending
 * answers in the order the commands came, since nothing but order matches them.
 */
#include "tncemu/channel_model.h"

#include <iterator>

namespace tncemu {
namespace {

constexpr char CR = '\r';
constexpr size_t max_address_text = 120;
constexpr const char* not_connected_line = "* CHANNEL NOT CONNECTED *\r\n";

std::string framed(std::string_view text) { return "* " + std::string(text) + " *\r\n"; }

// "3", " 10 " or "" (the selected channel); false when it names no channel.
bool parse_channel(std::string_view arg, int current, int* channel) {
    std::string_view rest = arg;
    const std::string_view word = next_word(&rest);
    if (word.empty()) {
        *channel = current;
        return true;
    }
    // A second word or a third character is refused, which also bounds n to 99: "10" passes, "11"
    // fails the count check below, "010" fails here.
    if (!next_word(&rest).empty() || word.size() > 2) return false;
    int n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n >= ChannelModel::channel_count) return false;
    *channel = n;
    return true;
}

} // namespace

std::string air_lines(std::string_view shown) {
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Only a line feed directly behind a CR goes; one standing alone is kept, so "a\r\n\nb"
        // becomes "a\r\nb".
        if (shown[i] == '\n' && i > 0 && shown[i - 1] == CR) continue;
        out.push_back(shown[i]);
    }
    return out;
}

std::string printable(std::string_view text, size_t max) {
    std::string out;
    for (char c : text) {
        if (out.size() == max) break;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
    }
    return out;
}

void ChannelModel::write(std::string_view bytes) {
    splitter_.feed(
        bytes, [this](std::string_view run) { take_data(run); },
        [this](std::string_view command) {
            // Gathered data goes out before the command runs, because the command may be a
            // selection and the data belongs to the channel selected when it was written.
            flush_data();
            execute(command);
        });
}

void ChannelModel::take_data(std::string_view run) {
    if (packet_size_ == 0) {
        radio_.send(selected_, run);
        return;
    }
    while (!run.empty()) {
        // data_ is shorter than packet_size_ at the top of each round, so n is at least 1 and the
        // loop ends. With size 8, "ab\rcdefgh" fills to "ab\rcdefg", sends "ab\r", keeps "cdefg"
        // and then gathers "h" behind it.
        const size_t n = std::min(run.size(), packet_size_ - data_.size());
        data_.append(run.substr(0, n));
        run.remove_prefix(n);
        if (data_.size() < packet_size_) continue;
        // A full packet ends after its last line end, so that lines stay whole where they can.
        const size_t last_cr = data_.rfind(CR);
        const size_t cut = last_cr == std::string::npos ? data_.size() : last_cr + 1;
        radio_.send(selected_, std::string_view(data_).substr(0, cut));
        data_.erase(0, cut);
    }
}

void ChannelModel::flush_data() {
    if (data_.empty()) return;
    // The swap empties data_ before the radio side is called, so a flush made from within that
    // call finds nothing to send twice.
    std::string packet;
    packet.swap(data_);
    radio_.send(selected_, packet);
}

uint8_t ChannelModel::read() {
    if (!readable()) return 0;
    const auto c = static_cast<uint8_t>(out_[out_pos_++]);
    // The read part is erased only when it is at least 4096 bytes and half the buffer, so that
    // reading byte by byte doesn't shift the rest each time: with 10000 bytes held, that is after
    // 5000.
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    } else if (out_pos_ >= 4096 && out_pos_ * 2 >= out_.size()) {
        out_.erase(0, out_pos_); // a reader that reads while more arrives
        out_pos_ = 0;
    }
    return c;
}

std::string ChannelModel::read_all() {
    std::string out = out_.substr(out_pos_);
    out_.clear();
    out_pos_ = 0;
    return out;
}

bool ChannelModel::stored_on_user_channel() const {
    for (int n = first_user_channel; n <= last_user_channel; ++n) {
        if (!channels_[n].store.empty()) return true;
    }
    return false;
}

bool ChannelModel::take_fresh() {
    const bool was = fresh_;
    fresh_ = false;
    return was;
}

void ChannelModel::execute(std::string_view command) {
    // The observer comes first and so sees empty commands and selections too; when it returns
    // true, nothing is carried out and no answer is given here.
    if (observer_ && observer_(command)) return;
    if (command.empty()) return;
    if (upper(command.front()) != 'S') {
        give(this->command(selected_, command));
        return;
    }
    int n = selected_;
    if (!parse_channel(command.substr(1), selected_, &n)) {
        give(Answer::failure_of("INVALID CHANNEL"));
        return;
    }
    // The selection holds at once, even if its answer has to queue: data written next already goes
    // to the new channel. A refused selection leaves the old channel in place.
    selected_ = n;
    give_selection(n);
}

Answer ChannelModel::command(int channel, std::string_view text) {
    if (text.empty()) return Answer::nothing();
    const char letter = upper(text.front());
    const std::string_view argument = text.substr(1);
    if (!valid(channel)) return Answer::failure_of("INVALID CHANNEL");
    switch (letter) {
    case 'I': return own_call(channel, argument);
    case 'C': return connect(channel, argument);
    case 'D': return disconnect(channel);
    case 'U': return set_connect_text(argument);
    case 'V': return radio_.version();
    case 'Y':
    case 'O':
    case 'M': {
        std::string_view rest = argument;
        return radio_.set_parameter(channel, letter, next_word(&rest));
    }
    default: return Answer::failure_of("INVALID COMMAND");
    }
}

Answer ChannelModel::own_call(int channel, std::string_view argument) {
    const std::string_view call = next_word(&argument);
    if (!valid(channel)) return Answer::failure_of("INVALID CHANNEL");
    // The model keeps the call in upper case and cut to max_call, while the radio side gets the
    // word as written. An empty call changes nothing and only asks.
    if (!call.empty()) channels_[channel].own_call = upper(call.substr(0, max_call));
    return radio_.set_own_call(channel, call);
}

Answer ChannelModel::connect(int channel, std::string_view argument) {
    Address to;
    // On channel 0 an argument that is no address, an empty one included, gets no answer and keeps
    // the destination set before.
    if (!parse_address(argument, &to)) return channel == 0 ? Answer::nothing() : Answer::failure_of("INVALID CALL");
    // The channel's state isn't touched here; it changes when the radio side reports back through
    // calling, connected or report_answer.
    if (channel != 0) return valid(channel) ? radio_.connect(channel, to) : Answer::failure_of("INVALID CHANNEL");
    broadcast_ = to;
    has_broadcast_ = true;
    return radio_.set_broadcast_destination(to);
}

Answer ChannelModel::disconnect(int channel) {
    return valid(channel) ? radio_.disconnect(channel) : Answer::failure_of("INVALID CHANNEL");
}

// "U 1 text" sets the text, "U 0" takes it away.
Answer ChannelModel::set_connect_text(std::string_view argument) {
    const std::string_view mode = next_word(&argument);
    if (mode.empty()) return Answer::nothing();
    if (mode == "0") {
        connect_text_.clear();
    } else {
        // next_word stops in front of the separator, so just one character is taken off and
        // further leading spaces stay part of the text: "1  hi" sets " hi".
        if (!argument.empty()) argument.remove_prefix(1); // the one separating space
        connect_text_.assign(argument);
    }
    return radio_.set_connect_text(connect_text_);
}

void ChannelModel::give(const Answer& answer) {
    if (answer.kind == Answer::Kind::later) {
        // An empty slot marks the place of the answer to come. If a connect is pending and "V" is
        // answered at once, the version is queued as a ready slot behind it.
        slots_.push_back(Slot{});
    } else if (slots_.empty()) {
        out_ += render(answer);
    } else {
        slots_.push_back(Slot{true, -1, render(answer)});
    }
}

// A selection is answered after the answers to the commands sent before it.
void ChannelModel::give_selection(int channel) {
    if (slots_.empty())
        select_now(channel);
    else
        slots_.push_back(Slot{false, channel, ""});
}

void ChannelModel::answered(const Answer& answer) {
    for (Slot& slot : slots_) {
        // Ready slots and selections wait for no answer, so the first slot left is the oldest
        // pending command. If there is none, the answer is dropped.
        if (slot.ready || slot.select >= 0) continue;
        slot.ready = true;
        slot.bytes = render(answer);
        break;
    }
    release();
}

void ChannelModel::release() {
    while (!slots_.empty()) {
        Slot& front = slots_.front();
        // A queued selection is worked out only when its turn comes, so its status line and stored
        // items are those of that moment, after the answers before it.
        if (front.select >= 0)
            select_now(front.select);
        else if (front.ready)
            out_ += front.bytes;
        else
            return;
        // front refers into the queue, so the slot may go only after its bytes are used.
        slots_.pop_front();
    }
}

void ChannelModel::select_now(int channel) {
    out_ += "* CHANNEL " + std::to_string(channel) + " *\r\n";
    status_line(channel);
    Channel& ch = channels_[channel];
    for (const Stored& item : ch.store) out_ += item.report ? framed(item.bytes) : item.bytes;
    // The store and its byte count are cleared together; a stale count would make store() refuse
    // data for an empty channel.
    ch.store.clear();
    ch.stored_bytes = 0;
}

// Channel 0 counts as linked to its broadcast destination once it has one.
void ChannelModel::status_line(int channel) {
    // link() gives nullptr for channel 0, so the broadcast destination is looked up apart.
    const Address* shown = channel == 0 ? (has_broadcast_ ? &broadcast_ : nullptr) : link(channel);
    out_ += shown == nullptr ? not_connected_line : framed(printable(address_text(*shown), max_address_text));
}

std::string ChannelModel::render(const Answer& answer) const {
    switch (answer.kind) {
    case Answer::Kind::line: return "\r\n";
    case Answer::Kind::message:
    case Answer::Kind::failure:
    case Answer::Kind::report: return framed(answer.text);
    case Answer::Kind::none:
    case Answer::Kind::later: break;
    }
    return "";
}

std::string ChannelModel::report_words(int channel, const LinkEvent& e) const {
    const std::string prefix = "(" + std::to_string(channel) + ") ";
    const std::string who = address_text(e.who);
    switch (e.kind) {
    case LinkEvent::Kind::connected: return printable(prefix + "CONNECTED to " + who, max_report_words);
    case LinkEvent::Kind::disconnected: return printable(prefix + "DISCONNECTED fm " + who, max_report_words);
    // The station takes a busy station as a failed link.
    case LinkEvent::Kind::link_failure:
    case LinkEvent::Kind::busy: return printable(prefix + "LINK FAILURE with " + who, max_report_words);
    case LinkEvent::Kind::other: break;
    }
    // These words come from the radio side as they are, so they too are filtered and cut to
    // length.
    return printable(e.words, max_report_words);
}

// A new link forgets what an earlier one left unread, so that one
// station's lines never reach the station as another's.
bool ChannelModel::apply(int channel, const LinkEvent& e) {
    if (channel <= 0 || channel >= channel_count) return false;
    Channel& ch = channels_[channel];
    switch (e.kind) {
    case LinkEvent::Kind::connected: {
        // Read before the state changes: a link on an idle channel was begun by the other station,
        // one on a calling channel answers our own connect. A radio side must therefore announce
        // its connect with calling() first, or event() sends the connect text to the station
        // called.
        const bool connected_in = ch.state == State::idle;
        ch.state = State::linked;
        ch.link = e.who;
        ch.store.clear();
        ch.stored_bytes = 0;
        return connected_in;
    }
    case LinkEvent::Kind::disconnected:
    case LinkEvent::Kind::link_failure:
    // The store stays as it is, so text that came before the link ended can still be read by a
    // selection.
    case LinkEvent::Kind::busy: ch.state = State::idle; break;
    case LinkEvent::Kind::other: break;
    }
    return false;
}

Answer ChannelModel::report_answer(int channel, const LinkEvent& e) {
    // The result is ignored and nothing is stored: the report goes back as the command's own
    // answer, and a connect the station made itself gets no connect text.
    apply(channel, e);
    return Answer{Answer::Kind::report, report_words(channel, e), e.kind};
}

void ChannelModel::event(int channel, const LinkEvent& e) {
    if (!valid(channel)) return;
    // apply must run before the report is stored, since it empties the store on a new link and
    // would wipe out the report of that very link.
    const bool connected_in = apply(channel, e);
    store(channel, Stored{report_words(channel, e), true, e.kind, e.who});
    if (connected_in && !radio_.sends_connect_text() && !connect_text_.empty())
        radio_.send(channel, connect_text_ + CR);
}

void ChannelModel::calling(int channel, const Address& to) {
    if (channel <= 0 || channel >= channel_count) return;
    channels_[channel].state = State::calling;
    channels_[channel].link = to;
}

void ChannelModel::lost(int channel) {
    // Nothing is stored here, so the station learns of the loss from the status line at its next
    // selection.
    if (channel > 0 && channel < channel_count) channels_[channel].state = State::idle;
}

void ChannelModel::data(int channel, std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size() + 8);
    for (char c : bytes) {
        shown.push_back(c);
        // The line feed is added per CR, so it makes no difference how the lines were split over
        // packets. The added bytes count towards max_store.
        if (c == CR) shown.push_back('\n');
    }
    store(channel, Stored{std::move(shown), false, LinkEvent::Kind::other, {}});
}

void ChannelModel::shown_data(int channel, std::string_view bytes) {
    store(channel, Stored{std::string(bytes), false, LinkEvent::Kind::other, {}});
}

// Reports are never dropped (at most two per link, and a new link empties
// the store); data beyond the bound is lost, as frames are on a congested link.
void ChannelModel::store(int channel, Stored item) {
    if (!valid(channel) || item.bytes.empty()) return;
    Channel& ch = channels_[channel];
    // Data that doesn't fit is dropped whole, never cut. With 65000 bytes stored, 600 more would
    // pass 65536 and are lost, while a later 500 still fit.
    if (!item.report && ch.stored_bytes + item.bytes.size() > max_store) return;
    ch.stored_bytes += item.bytes.size();
    ch.store.push_back(std::move(item));
    fresh_ = true;
}

bool ChannelModel::linked(int channel) const {
    return channel > 0 && channel < channel_count && channels_[channel].state == State::linked;
}

bool ChannelModel::taken(int channel) const {
    return channel > 0 && channel < channel_count && channels_[channel].state != State::idle;
}

// The pointer leads into the model's own channel entry, so the address behind it changes with the
// next call or link there; copy it to keep it.
const Address* ChannelModel::link(int channel) const { return taken(channel) ? &channels_[channel].link : nullptr; }

std::string ChannelModel::own_call(int channel) const { return valid(channel) ? channels_[channel].own_call : ""; }

std::vector<ChannelModel::Stored> ChannelModel::take_stored(int channel) {
    if (!valid(channel)) return {};
    Channel& ch = channels_[channel];
    std::vector<Stored> taken(std::make_move_iterator(ch.store.begin()), std::make_move_iterator(ch.store.end()));
    // Moving the items out leaves emptied ones in the deque, so it still has to be cleared.
    ch.store.clear();
    ch.stored_bytes = 0;
    return taken;
}

} // namespace tncemu
