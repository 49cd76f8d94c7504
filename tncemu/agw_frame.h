// Frames of the AGW protocol, a soft TNC's application interface over TCP:
// a 36-byte header (port, kind, PID, call from, call to, data length) and
// the data. Both sides use it: the station's AGW driver, which speaks to a
// soft TNC, and tncemu, which answers as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tncemu/call_words.h"

namespace tncemu::agw {

constexpr size_t header_size = 36;
constexpr size_t call_field = 10; // NUL-padded
using tncemu::max_call;
constexpr size_t max_data = 8192; // frames with more data are skipped unread
constexpr uint8_t pid_text = 0xF0;

struct Frame {
    uint8_t port = 0;
    char kind = 0;
    uint8_t pid = 0;
    std::string from, to;
    std::string data;
};

// The bytes of a frame on the wire; calls longer than their field are cut.
std::string encode(const Frame& frame);

// A 32-bit little-endian number as frame data ("Y", "y" and "R" answers).
std::string number(uint32_t value);
// The number at the start of frame data; 0 when shorter than four bytes.
uint32_t number_at(std::string_view data, size_t offset = 0);

// A list of digipeater calls as "v" and "V" frames carry it: a count, then
// one call field each. At most max_digis are taken.
constexpr size_t max_digis = max_path_nodes;
std::string digi_list(const std::vector<std::string>& calls);
// Reads such a list from the start of data; *rest is what follows it.
// False when the data is too short for the count it gives.
bool read_digi_list(std::string_view data, std::vector<std::string>* calls, std::string_view* rest);

// Collects frames from a byte stream. A frame whose data length is over
// max_data is skipped: its data is read and dropped, so the stream stays
// in step (the length is all that tells where the next frame starts).
class Reader {
public:
    // Takes bytes; complete frames are appended to *out.
    void feed(std::string_view bytes, std::vector<Frame>* out);
    void reset();
    size_t skipped() const { return skipped_; }

private:
    std::string header_;
    Frame frame_;
    size_t data_left_ = 0;
    bool in_data_ = false;
    bool skipping_ = false;
    size_t skipped_ = 0;
};

// "cz1abc-05" as a TNC shows it, "CZ1ABC-5" (call_words.h).
using tncemu::normal_call;

} // namespace tncemu::agw
