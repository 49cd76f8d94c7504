// The firmware's host mode as both of its ends see it: the answer codes a
// TNC frames its answers with, and the bounds of a frame. tncemu answers
// with them; the station's host-mode driver reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tncemu::hostmode {

enum Code : uint8_t {
    ok = 0,
    ok_message = 1,          // text, NUL-terminated
    failure = 2,             // text, NUL-terminated
    link_status = 3,         // text, NUL-terminated
    monitor_header = 4,      // text, NUL-terminated
    monitor_header_info = 5, // text, NUL-terminated; information follows
    monitor_info = 6,        // length - 1, bytes
    connected_info = 7,      // length - 1, bytes
};

constexpr size_t max_info = 256;               // bytes in one frame
constexpr uint8_t extended_poll_channel = 255; // "G" here lists the channels with something waiting

} // namespace tncemu::hostmode
