// KISS framing between the host and a KISS TNC: each frame is FEND, a type
// byte (port in the high nibble, command in the low one), the data with
// FEND and FESC escaped, FEND. A data frame carries one bare AX.25 frame;
// the other commands set the TNC's channel-access parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ax25::kiss {

constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;

enum class Command : uint8_t {
    data = 0,
    tx_delay = 1,    // n x 10 ms of flags before the frame
    persistence = 2, // p = (n + 1) / 256
    slot_time = 3,   // n x 10 ms
    tx_tail = 4,     // n x 10 ms after the frame
    full_duplex = 5, // 0 or 1
    set_hardware = 6,
};

constexpr uint8_t max_port = 15;
// Room for the largest AX.25 frame (ten addresses, two control bytes, PID,
// 256 bytes of information) and then some; longer frames are dropped.
constexpr size_t default_max_frame = 1024;

struct Frame {
    uint8_t port = 0;
    uint8_t command = 0; // a Command, or whatever low nibble arrived
    std::string data;
};

// The port's parameters, in the units KISS sends them (10 ms steps).
struct PortParameters {
    uint8_t tx_delay = 30; // 300 ms
    uint8_t persistence = 63;
    uint8_t slot_time = 10; // 100 ms
    uint8_t tx_tail = 10;   // 100 ms
    bool full_duplex = false;
};

std::string encode(const Frame& frame);
std::string encode_data(uint8_t port, std::string_view ax25_frame);
// The five parameter frames, in the order TX delay, persistence, slot time,
// TX tail, full duplex.
std::string encode_parameters(uint8_t port, const PortParameters& parameters);
// FEND FF FEND: the TNC leaves KISS mode.
std::string encode_exit();

// Takes the TNC's byte stream as it comes, in pieces of any size, and gives
// the complete frames. Empty frames between FENDs are skipped; a frame
// longer than the bound, or with FESC followed by anything but TFEND or
// TFESC, is dropped whole and counted.
class Decoder {
public:
    explicit Decoder(size_t max_frame = default_max_frame) : max_frame_(max_frame) {}
    void feed(std::string_view bytes, std::vector<Frame>* frames);
    size_t dropped() const { return dropped_; }

private:
    void frame_ends(std::vector<Frame>* frames);

    size_t max_frame_;
    std::string frame_; // type byte and data so far, unescaped
    bool in_frame_ = false;
    bool escaped_ = false;
    bool broken_ = false; // dropped at the next FEND
    size_t dropped_ = 0;
};

} // namespace ax25::kiss
