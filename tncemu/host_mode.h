// The TNC's serial line side of the emulated TNC, in the firmware's two
// modes: terminal mode (the byte stream of tnc.h) until the host sends
// ESC "JHOST1" CR, and from then on host mode, where every host frame
// (channel, kind, length - 1, bytes) gets one answer frame and the TNC
// speaks only when spoken to. "JHOST0" leaves host mode. Both modes drive
// the same channel model: host mode carries out its commands and hands over
// what it stored, framed as host-mode answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "tncemu/line_side.h"
#include "tncemu/tnc.h"

namespace tncemu {

class HostSide : public LineSide {
public:
    explicit HostSide(Tnc& tnc, bool extended_poll = true);
    ~HostSide() override;
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

    void write(std::string_view bytes) override; // from the host
    std::string read_all() override;             // everything pending for the host
    // The host went away (a TCP host closed its connection). A half-received
    // terminal command is forgotten; host mode and a half-received frame stay,
    // as in a TNC whose serial line is unplugged.
    void reset() override;
    bool in_host_mode() const { return host_mode_; }

private:
    struct Item {
        std::string bytes;
        bool report;
    };

    void frame_byte(uint8_t c);
    void execute_frame();
    void command(uint8_t channel, std::string_view text);
    void poll(uint8_t channel, std::string_view which);
    void extended_poll();
    void link_state(uint8_t channel);
    void tnc_command(uint8_t channel, std::string_view text);
    void collect(int channel);
    void reply(uint8_t channel, uint8_t code, std::string_view text = {});

    Tnc& tnc_;
    bool extended_poll_;
    bool host_mode_ = false;
    // host mode: the frame being received
    std::array<uint8_t, 3> head_{};
    size_t head_len_ = 0;
    std::string body_;
    // per channel: what a poll hands over, oldest first
    std::array<std::deque<Item>, Tnc::channel_count> pending_;
    std::string to_host_;
};

} // namespace tncemu
