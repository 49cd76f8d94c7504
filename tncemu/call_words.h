// Call signs and the words of a TNC command's argument, read one way for
// the emulated TNC, the channel model and every driver: case folding, the
// next word, "via", a call with its SSID, and an address with its path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tncemu {

constexpr size_t max_call = 9;       // "CZ1ABCDEF", or "CZ1ABC-15" as shown
constexpr size_t max_path_nodes = 8; // digipeaters an AX.25 frame carries

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper(std::string_view text);
bool equal_folded(std::string_view a, std::string_view b);

// The next word of *rest (spaces and tabs before it skipped); *rest moves behind it.
std::string_view next_word(std::string_view* rest);
// "via" in any case, the word a connect puts before its nodes.
bool is_via(std::string_view word);

// A call sign of letters and digits (at most max_call), optionally "-" and
// an SSID of 0 to 15, kept as a TNC shows it: upper case, without leading
// zeros, SSID 0 left out. False when the word is no call sign.
bool split_call(std::string_view word, std::string* call, std::string* ssid);
// The same as one text, "CZ1ABC-5"; false also when that is longer than max_call.
bool normal_call(std::string_view word, std::string* call);

// A station and the nodes its link goes through.
struct Address {
    std::string call;              // "CZ1XXX"
    std::string ssid;              // "5" or empty
    std::vector<std::string> path; // node calls, empty for a direct link
};

// "CALL[-SSID] [via] [NODE ...]" (case folded to upper); false when no call,
// a node is no call, or there are more than max_path_nodes nodes.
bool parse_address(std::string_view text, Address* address);
// "CZ1XXX-5"
std::string call_text(const Address& address);
// "CZ1XXX-5 via CZ0NOD CZ0NOX", the way status lines and link reports show it.
std::string address_text(const Address& address);

} // namespace tncemu
