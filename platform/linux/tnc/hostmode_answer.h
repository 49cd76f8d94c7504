// What a TNC in host mode answers, its reader and its link status
// messages, apart from the driver so that they can be tried on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tncemu/call_words.h"
#include "tncemu/channel_model.h"
#include "tncemu/host_mode_codes.h"

namespace linux_platform::hostmode {

using namespace tncemu::hostmode;

constexpr size_t max_message = 1024; // a TNC message longer than this means a lost step

struct Answer {
    uint8_t channel = 0;
    uint8_t code = 0;
    std::string text; // message or data
};

// Reads the TNC's answer frames: channel, code, then a NUL-terminated
// message (codes 1 to 5) or length - 1 and the data (codes 6 and 7).
class AnswerReader {
public:
    enum class Step { more, complete, broken };

    Step feed(uint8_t c) {
        switch (state_) {
        case State::channel:
            answer_ = Answer{};
            answer_.channel = c;
            state_ = State::code;
            return Step::more;
        case State::code:
            answer_.code = c;
            if (c == ok) return finish();
            if (c > connected_info) return broken();
            state_ = c >= monitor_info ? State::length : State::message;
            return Step::more;
        case State::message:
            if (c == 0) return finish();
            if (answer_.text.size() == max_message) return broken();
            answer_.text.push_back(static_cast<char>(c));
            return Step::more;
        case State::length:
            left_ = static_cast<size_t>(c) + 1;
            state_ = State::data;
            return Step::more;
        case State::data: answer_.text.push_back(static_cast<char>(c)); return --left_ == 0 ? finish() : Step::more;
        }
        return broken();
    }

    void reset() { state_ = State::channel; }
    Answer& answer() { return answer_; }

private:
    enum class State { channel, code, message, length, data };
    Step finish() {
        state_ = State::channel;
        return Step::complete;
    }
    Step broken() {
        state_ = State::channel;
        return Step::broken;
    }
    State state_ = State::channel;
    Answer answer_;
    size_t left_ = 0;
};

// "CZ1ABC-5 via CZ0NOD" as the TNC words a station; a text that is no
// address stays as it is, so that the report still names what the TNC said.
inline tncemu::Address address_of(std::string_view words) {
    tncemu::Address a;
    if (!tncemu::parse_address(words, &a)) a = tncemu::Address{std::string(words), "", {}};
    return a;
}

// A link status message as the TNC words it: "(3) CONNECTED to CZ1ABC via CZ0NOD".
inline tncemu::LinkEvent link_event(std::string_view message) {
    const std::string words = tncemu::printable(message, tncemu::ChannelModel::max_report_words);
    const size_t close = words.starts_with("(") ? words.find(") ") : std::string::npos;
    const std::string_view event = std::string_view(words).substr(close == std::string::npos ? 0 : close + 2);
    struct Form {
        std::string_view opening;
        tncemu::LinkEvent::Kind kind;
    };
    static constexpr Form forms[] = {
        {"CONNECTED to ", tncemu::LinkEvent::Kind::connected},
        {"DISCONNECTED fm ", tncemu::LinkEvent::Kind::disconnected},
        {"LINK FAILURE with ", tncemu::LinkEvent::Kind::link_failure},
        {"BUSY fm ", tncemu::LinkEvent::Kind::busy},
    };
    for (const Form& form : forms) {
        if (event.starts_with(form.opening)) return {form.kind, address_of(event.substr(form.opening.size())), ""};
    }
    return {tncemu::LinkEvent::Kind::other, {}, words};
}

} // namespace linux_platform::hostmode
