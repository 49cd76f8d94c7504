// What the AX.25 tests share: calls from their text, and a radio that
// keeps every frame a link sends (built and parsed again, so that what is
// kept is what goes on the air) and estimates the air time as a KISS port
// would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/air_time.h"
#include "ax25/ax25_frame.h"
#include "ax25/ax25_link.h"

namespace ax25_test {

inline ax25::Call call(const char* text) {
    ax25::Call c;
    EXPECT_TRUE(ax25::parse_call(text, &c)) << text;
    return c;
}

class TestRadio : public ax25::Radio {
public:
    explicit TestRadio(const ax25::AirTiming& timing = {}) : air(timing) {}

    ax25::Time transmit(const ax25::Frame& frame, ax25::Time now) override {
        const std::string bytes = ax25::build(frame);
        ax25::Frame heard;
        if (ax25::parse(bytes, &heard)) sent.push_back(heard);
        return air.queued(bytes.size(), now);
    }
    ax25::Time air_time(size_t frame_bytes) const override { return air.air_time(frame_bytes); }

    // "I s=0 r=1 cmd", "RR r=2 res F", "SABM cmd P": one frame a line.
    static std::string describe(const ax25::Frame& f) {
        std::string text = ax25::type_name(f.type);
        if (f.type == ax25::Type::I) text += " s=" + std::to_string(f.ns);
        if (f.type <= ax25::Type::SREJ) text += " r=" + std::to_string(f.nr);
        const bool command = f.role == ax25::Role::command;
        text += command ? " cmd" : " res";
        if (f.poll_final) text += command ? " P" : " F";
        return text;
    }
    // The frames sent since the last call, described.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (size_t i = taken_; i < sent.size(); ++i) out.push_back(describe(sent[i]));
        taken_ = sent.size();
        return out;
    }

    ax25::AirEstimate air;
    std::vector<ax25::Frame> sent;

private:
    size_t taken_ = 0;
};

} // namespace ax25_test
