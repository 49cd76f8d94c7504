// What a TNC in host mode answers, and its reader, apart from the driver so
// that it can be tried on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linux_platform::hostmode {

enum Code : uint8_t {
    ok = 0,
    ok_message = 1,
    failure = 2,
    link_status = 3,
    monitor_header = 4,
    monitor_header_info = 5,
    monitor_info = 6,
    connected_info = 7,
};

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
        case State::data:
            answer_.text.push_back(static_cast<char>(c));
            return --left_ == 0 ? finish() : Step::more;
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

} // namespace linux_platform::hostmode
