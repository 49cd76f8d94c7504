// What the AX.25 tests share: calls from their text, and a radio that
// keeps every frame a link sends (built and parsed again, so that what is
// kept is what goes on the air) and estimates the air time as a KISS port
// would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// An I frame the station sent on a link: a command with PID F0, at most
// 256 bytes of information, and N(S) in step with *next_ns, which it moves on.
inline void expect_i_frame_in_step(const ax25::Frame& f, uint8_t* next_ns) {
    EXPECT_EQ(f.role, ax25::Role::command);
    EXPECT_EQ(f.ns, *next_ns) << "N(S) in step";
    EXPECT_EQ(f.pid, ax25::pid_no_layer3);
    EXPECT_LE(f.info.size(), 256u);
    *next_ns = static_cast<uint8_t>((*next_ns + 1) & 7);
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
