/*
 * Turns command-line options, given as a name and a value in text, into fields of a KissSettings.
 * One table holds each option's name, its range and the function that stores it; both the name
 * test and the setter look options up there. A value is stored only after it has passed its range
 * check, so the storing functions check nothing themselves.
 */
#include "platform/linux/tnc/kiss_settings.h"

#include <algorithm>
#include <iterator>

namespace linux_platform {
namespace {

// The KISS parameters go in 10 ms steps: a time in ms is sent as its tenth.
uint8_t tens(long ms) { return static_cast<uint8_t>(ms / 10); }

struct KissOption {
    std::string_view name;
    // Both bounds are inclusive and in the unit the user types, before any conversion by apply.
    long min, max;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach the
    // settings only through s.
    void (*apply)(KissSettings& s, long value);
};

// The ranges keep the narrowing casts lossless: 2550 ms becomes 255, the most a byte holds, while
// 2560 would wrap to 0. Times that go through tens() lose their last digit, so 305 ms is sent as
// 30. T1's two bounds are not compared here, so the options may come in either order; the driver's
// checked() raises t1_max to t1_min when it is lower.
constexpr KissOption options[] = {
    {"--kiss-port", 0, ax25::kiss::max_port, [](KissSettings& s, long v) { s.tnc_port = static_cast<uint8_t>(v); }},
    {"--kiss-txdelay", 0, 2550, [](KissSettings& s, long v) { s.port.tx_delay = tens(v); }},
    {"--kiss-persist", 0, 255, [](KissSettings& s, long v) { s.port.persistence = static_cast<uint8_t>(v); }},
    {"--kiss-slottime", 0, 2550, [](KissSettings& s, long v) { s.port.slot_time = tens(v); }},
    {"--kiss-txtail", 0, 2550, [](KissSettings& s, long v) { s.port.tx_tail = tens(v); }},
    {"--kiss-full-duplex", 0, 1, [](KissSettings& s, long v) { s.port.full_duplex = v != 0; }},
    {"--kiss-air-baud", 50, 1000000, [](KissSettings& s, long v) { s.air_baud = static_cast<int>(v); }},
    {"--ax25-window", 1, 7, [](KissSettings& s, long v) { s.link.window = static_cast<uint8_t>(v); }},
    {"--ax25-paclen", 1, 256, [](KissSettings& s, long v) { s.link.packet_length = static_cast<size_t>(v); }},
    {"--ax25-retries", 1, 255, [](KissSettings& s, long v) { s.link.retries = static_cast<int>(v); }},
    {"--ax25-rtt", 10, 60000, [](KissSettings& s, long v) { s.link.initial_round_trip = v; }},
    {"--ax25-t1-min", 10, 300000, [](KissSettings& s, long v) { s.link.t1_min = v; }},
    {"--ax25-t1-max", 10, 300000, [](KissSettings& s, long v) { s.link.t1_max = v; }},
    {"--ax25-t3", 1, 86400, [](KissSettings& s, long v) { s.link.t3 = v * 1000; }},
};

const KissOption* find_option(std::string_view name) {
    const auto* it = std::ranges::find(options, name, &KissOption::name);
    return it == std::end(options) ? nullptr : it;
}

} // namespace

// Ranges and defaults are written out by hand here, so a change to the table has to be repeated in
// this text.
const char kiss_options_help[] =
    "  KISS TNC (--tnc kiss:...) and the station's AX.25 data link:\n"
    "  --kiss-port N          the TNC's port the radio is on (default 0)\n"
    "  --kiss-txdelay MS      flags before a transmission, 0 to 2550 (default 300)\n"
    "  --kiss-persist P       channel access persistence, 0 to 255 (default 63)\n"
    "  --kiss-slottime MS     channel access slot, 0 to 2550 (default 100)\n"
    "  --kiss-txtail MS       flags after a transmission, 0 to 2550 (default 100)\n"
    "  --kiss-full-duplex 0|1 send without waiting for a clear channel (default 0)\n"
    "  --kiss-air-baud BAUD   bit rate on the air, for the air-time estimate (default 1200)\n"
    "  --ax25-window K        I frames unacknowledged at most, 1 to 7 (default 4)\n"
    "  --ax25-paclen N1       information bytes in an I frame, 1 to 256 (default 256)\n"
    "  --ax25-retries N2      tries before a link fails, 1 to 255 (default 10)\n"
    "  --ax25-rtt MS          round trip assumed before one is measured (default 1500)\n"
    "  --ax25-t1-min MS, --ax25-t1-max MS  bounds of T1, twice the round trip\n"
    "                         (default 1000 and 30000)\n"
    "  --ax25-t3 SECONDS      an idle link is polled after this long (default 300)\n";

bool is_kiss_option(std::string_view name) { return find_option(name) != nullptr; }

// On failure only *error is written and the settings stay as they were; on success *error is left
// alone.
bool set_kiss_option(std::string_view name, std::string_view value, KissSettings* settings, std::string* error) {
    const KissOption* option = find_option(name);
    if (option == nullptr) {
        *error = "unknown option '" + std::string(name) + "'";
        return false;
    }
    long v = 0;
    // Leading zeros count towards the seven characters: "0000300" is read as 300, "00000300" is
    // refused. A sign or a space fails as a non-digit below.
    bool digits = !value.empty() && value.size() <= 7;
    for (char c : value) {
        if (c < '0' || c > '9')
            digits = false;
        else
            v = v * 10 + (c - '0');
    }
    if (!digits || v < option->min || v > option->max) {
        *error = std::string(name) + " wants a number from " + std::to_string(option->min) + " to " +
                 std::to_string(option->max) + ", got '" + std::string(value) + "'";
        return false;
    }
    option->apply(*settings, v);
    return true;
}

} // namespace linux_platform
