/*
 * Turns the text of a link option into a LinkForm. A framing prefix is taken off first, then the
 * start of what remains selects the emulator, TCP, AGW or serial parser, with serial as the
 * fallback for anything unrecognised. The parsers fill in a local form, which reaches the caller
 * only if the whole text was accepted. Values that were not given keep the defaults of LinkForm.
 */
#include "platform/linux/tnc/link_form.h"

#include <string_view>
#include <utility>

#include "platform/linux/serial_device.h"
#include "tncemu/net.h"

namespace linux_platform {
namespace {

// Digits only, at most six of them, and no more than max.
bool parse_number(std::string_view text, long max, long* value) {
    // The limit on length keeps v below 1,000,000, so the sum can't overflow. Leading zeros count
    // towards it.
    if (text.empty() || text.size() > 6) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// "emulator" is 8 characters long and the colon sits at index 8, so the digits begin at 9:
// "emulator:7000" gives port 7000. The bare word keeps the default port, while "emulator:" with
// nothing behind it is refused, as the number is empty.
bool parse_emulator(std::string_view s, LinkForm* parsed, std::string* error) {
    long number = 0;
    if (s.size() > 8 && !parse_number(s.substr(9), 65535, &number)) {
        *error = "emulator port must be 0 to 65535";
        return false;
    }
    if (s.size() > 8) parsed->port = static_cast<int>(number);
    return true;
}

// HOST:PORT behind the prefix ("tcp:", "agw:").
bool parse_tcp(std::string_view s, std::string_view prefix, LinkForm* parsed, std::string* error) {
    // A host must be given (HOST:PORT): without a colon the endpoint would default it.
    const std::string_view rest = s.substr(prefix.size());
    // Searching from the end leaves earlier colons to the host. Unlike the emulator's port, a port
    // of 0 is refused here.
    const size_t colon = rest.rfind(':');
    long number = 0;
    if (colon == std::string_view::npos || !parse_number(rest.substr(colon + 1), 65535, &number) || number == 0) {
        *error = "expected " + std::string(prefix) + "HOST:PORT with a port of 1 to 65535";
        return false;
    }
    if (!tncemu::net::parse_endpoint(rest, &parsed->host, &parsed->port)) {
        *error = "expected " + std::string(prefix) + "HOST:PORT, the host is missing";
        return false;
    }
    return true;
}

// A device name may hold colons itself (/dev/serial/by-path/...): only a
// number behind the last one is a baud rate.
bool parse_serial(std::string_view s, LinkForm* parsed, std::string* error) {
    parsed->kind = LinkForm::Kind::serial;
    const size_t colon = s.rfind(':');
    std::string_view device = s;
    long number = 0;
    // "/dev/ttyS0:9600" splits into device and speed. If the text behind the last colon is no
    // number, the whole string stays the device name and the default speed applies.
    if (colon != std::string_view::npos && parse_number(s.substr(colon + 1), 999999, &number)) {
        if (!serial_baud_supported(static_cast<unsigned>(number))) {
            *error = "unsupported baud rate " + std::to_string(number);
            return false;
        }
        parsed->baud = static_cast<unsigned>(number);
        device = s.substr(0, colon);
    }
    // Reached by an empty text and by one such as ":9600", where only a speed was given.
    if (device.empty()) {
        *error = "expected DEVICE[:BAUD], the device is missing";
        return false;
    }
    parsed->device = device;
    return true;
}

} // namespace

bool parse_link_form(const std::string& text, LinkForm* out, std::string* error) {
    std::string_view s = text;
    LinkForm parsed;
    bool ok;
    using Framing = LinkForm::Framing;
    // At most one prefix is removed, since the loop stops at the first match. "kiss:tcp:HOST:8001"
    // continues as "tcp:HOST:8001" with KISS framing.
    for (const auto& [prefix, framing] : {std::pair{std::string_view("hostmode:"), Framing::host_mode},
                                          std::pair{std::string_view("kiss:"), Framing::kiss}}) {
        if (!s.starts_with(prefix)) continue;
        parsed.framing = framing;
        s.remove_prefix(prefix.size());
        break;
    }
    // The emulator and agw forms exist only without a framing prefix; behind one, such text goes
    // on to parse_serial() as a device name.
    const bool plain = parsed.framing == Framing::terminal;
    if (plain && (s == "emulator" || s.starts_with("emulator:"))) {
        ok = parse_emulator(s, &parsed, error);
    } else if (s.starts_with("tcp:")) {
        parsed.kind = LinkForm::Kind::tcp;
        ok = parse_tcp(s, "tcp:", &parsed, error);
    } else if (plain && s.starts_with("agw:")) {
        parsed.kind = LinkForm::Kind::agw;
        ok = parse_tcp(s, "agw:", &parsed, error);
    } else {
        ok = parse_serial(s, &parsed, error);
    }
    if (ok) *out = parsed;
    return ok;
}

} // namespace linux_platform
