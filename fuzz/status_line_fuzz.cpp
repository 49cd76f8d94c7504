// The input is a channel's status line as the TNC answers a selection: the
// first byte picks the channel (modulo 11), the rest is the line. The line
// is parsed twice, first over a record that holds a station with the sysop
// right, then over what the first parse left, so that a line naming the same
// station again must keep the right and one naming another must drop it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/station.h"
#include "fuzz/fuzz_support.h"
#include "tnc/channels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint16_t n = static_cast<uint16_t>(data[0] % channel_count);
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

    station_reset();
    ChannelInfo& info = channel_info[n];
    std::strcpy(info.call, "CZ1AAA");
    std::strcpy(info.ssid, "5");
    std::strcpy(info.path, "CZ1NOD");
    info.privilege = Privilege::sysop;
    fuzz::check_status_line(n, line);
    info.privilege = Privilege::sysop;
    fuzz::check_status_line(n, line);
    return 0;
}
