// AX.25 frames as a KISS TNC passes them: the address field (destination,
// source, up to eight digipeaters), the control field (modulo 8), the PID
// for I and UI frames, and the information. No flags and no FCS: the TNC
// adds and checks those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ax25 {

constexpr size_t max_digis = 8;
constexpr size_t call_chars = 6;
constexpr size_t address_bytes = 7;
constexpr uint8_t pid_no_layer3 = 0xF0;

// A call sign and its SSID: "CZ1ABC-5" is {"CZ1ABC", 5}.
struct Call {
    std::string base; // 1 to 6 upper-case letters and digits
    uint8_t ssid = 0; // 0 to 15
    bool operator==(const Call&) const = default;
};

// "CZ1ABC", "cz1abc-5": upper-cased; false unless 1 to 6 letters or digits
// and an SSID of 0 to 15.
bool parse_call(std::string_view text, Call* call);
std::string to_string(const Call& call); // "CZ1ABC-5", "CZ1ABC" for SSID 0

struct Digipeater {
    Call call;
    bool repeated = false; // the H bit
    bool operator==(const Digipeater&) const = default;
};

enum class Type : uint8_t { I, RR, RNR, REJ, SREJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, unknown };

const char* type_name(Type type);

// Command and response are told apart by the C bits of the two addresses;
// a frame with both equal comes from an old stack that did not set them.
enum class Role : uint8_t { command, response, legacy };

struct Frame {
    Call destination, source;
    std::vector<Digipeater> digipeaters; // at most max_digis
    Role role = Role::command;
    Type type = Type::unknown;
    uint8_t control = 0; // as received; build() makes it from the fields below
    bool poll_final = false;
    uint8_t ns = 0, nr = 0;      // modulo 8: N(S) for I, N(R) for I and S frames
    uint8_t pid = pid_no_layer3; // I and UI only
    std::string info;
};

// False when the bytes are no frame: fewer than two addresses or more than
// ten, an address not ending where the extension bit says, a character
// that is no letter, digit or trailing space, or an I or UI frame without
// its PID.
bool parse(std::string_view bytes, Frame* frame);
std::string build(const Frame& frame);

// A frame is for its destination only once every digipeater repeated it.
bool heard_direct(const Frame& frame);
// The digipeaters to answer through: the path reversed, none repeated yet.
std::vector<Digipeater> way_back(const std::vector<Digipeater>& path);
std::vector<Digipeater> path_of(const std::vector<Call>& calls);

} // namespace ax25
