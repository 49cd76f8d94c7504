/*
 * Cuts command arguments into words and brings call signs into one upper-case form. next_word eats
 * a text from the front through a view the caller keeps; parse_address drives it and hands each
 * call to split_call, where the letters, digits and SSID are checked. The parsers fill the
 * caller's outputs only on success, so a refused word leaves them as they were.
 */
#include "tncemu/call_words.h"

#include <algorithm>

namespace tncemu {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (upper(c) >= 'A' && upper(c) <= 'Z'); }

} // namespace

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string_view next_word(std::string_view* rest) {
    while (!rest->empty() && is_space(rest->front())) rest->remove_prefix(1);
    size_t end = 0;
    while (end < rest->size() && !is_space((*rest)[end])) ++end;
    // The word views the underlying text, not *rest, so it stays valid once *rest moves on. An
    // empty word means the text is used up.
    const std::string_view word = rest->substr(0, end);
    rest->remove_prefix(end);
    return word;
}

bool is_via(std::string_view word) { return equal_folded(word, "via"); }

bool split_call(std::string_view word, std::string* call, std::string* ssid) {
    const size_t dash = word.find('-');
    const std::string_view base = word.substr(0, dash);
    if (base.empty() || base.size() > max_call || !std::all_of(base.begin(), base.end(), is_alnum)) return false;
    int value = 0;
    if (dash != std::string_view::npos) {
        const std::string_view digits = word.substr(dash + 1);
        // At most two digits keep value below 100: "05" gives 5, "15" passes, "16" fails the range
        // check and "005" is refused for its length.
        if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit)) return false;
        for (char c : digits) value = value * 10 + (c - '0');
        if (value > 15) return false;
    }
    *call = upper(base);
    *ssid = value == 0 ? "" : std::to_string(value);
    return true;
}

bool normal_call(std::string_view word, std::string* call) {
    std::string base, ssid;
    if (!split_call(word, &base, &ssid)) return false;
    std::string shown = ssid.empty() ? base : base + "-" + ssid;
    // split_call bounds only the base, so the joined text is measured again: "CZ1ABCD-15" has a
    // valid base of 7 but is 10 long and fails.
    if (shown.size() > max_call) return false;
    *call = std::move(shown);
    return true;
}

bool parse_address(std::string_view text, Address* address) {
    Address parsed;
    std::string_view rest = text;
    if (!split_call(next_word(&rest), &parsed.call, &parsed.ssid)) return false;
    std::string_view word = next_word(&rest);
    if (is_via(word)) word = next_word(&rest);
    for (; !word.empty(); word = next_word(&rest)) {
        std::string node, node_ssid;
        // The size is tested before the push, so a ninth node fails the whole address.
        if (parsed.path.size() == max_path_nodes || !split_call(word, &node, &node_ssid)) return false;
        parsed.path.push_back(node_ssid.empty() ? node : node.append("-").append(node_ssid));
    }
    *address = std::move(parsed);
    return true;
}

std::string call_text(const Address& address) {
    return address.ssid.empty() ? address.call : address.call + "-" + address.ssid;
}

std::string address_text(const Address& address) {
    std::string text = call_text(address);
    for (size_t i = 0; i < address.path.size(); ++i) {
        text += i == 0 ? " via " : " ";
        text += address.path[i];
    }
    return text;
}

} // namespace tncemu
