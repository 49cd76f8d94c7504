#include "ax25/ax25_frame.h"

#include <algorithm>
#include <array>

namespace ax25 {

namespace {

constexpr uint8_t extension_bit = 0x01;
constexpr uint8_t c_or_h_bit = 0x80;
constexpr uint8_t reserved_bits = 0x60;
constexpr uint8_t pf_bit = 0x10;
constexpr size_t max_addresses = 2 + max_digis;

struct UCode {
    Type type;
    uint8_t control; // P/F clear
};
constexpr std::array<UCode, 9> u_codes{{
    {Type::SABM, 0x2F},
    {Type::SABME, 0x6F},
    {Type::DISC, 0x43},
    {Type::DM, 0x0F},
    {Type::UA, 0x63},
    {Type::FRMR, 0x87},
    {Type::UI, 0x03},
    {Type::XID, 0xAF},
    {Type::TEST, 0xE3},
}};
struct SCode {
    Type type;
    uint8_t code;
};
constexpr std::array<SCode, 4> s_codes{{{Type::RR, 0x01}, {Type::RNR, 0x05}, {Type::REJ, 0x09}, {Type::SREJ, 0x0D}}};

bool call_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool parse_address(std::string_view bytes, Call* call, bool* bit7) {
    std::string base;
    bool padding = false;
    for (size_t i = 0; i < call_chars; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if ((byte & 1) != 0) return false;
        const char c = static_cast<char>(byte >> 1);
        if (c == ' ') {
            padding = true;
        } else if (padding || !call_char(c)) {
            return false;
        } else {
            base.push_back(c);
        }
    }
    if (base.empty()) return false;
    const auto ssid_byte = static_cast<uint8_t>(bytes[6]);
    call->base = std::move(base);
    call->ssid = static_cast<uint8_t>((ssid_byte >> 1) & 0x0F);
    *bit7 = (ssid_byte & c_or_h_bit) != 0;
    return true;
}

void append_address(std::string* out, const Call& call, bool bit7, bool last) {
    for (size_t i = 0; i < call_chars; ++i) {
        const char c = i < call.base.size() ? call.base[i] : ' ';
        out->push_back(static_cast<char>(static_cast<uint8_t>(c) << 1));
    }
    out->push_back(static_cast<char>((bit7 ? c_or_h_bit : 0) | reserved_bits | (call.ssid & 0x0F) << 1 |
                                     (last ? extension_bit : 0)));
}

void read_control(uint8_t control, Frame* f) {
    f->control = control;
    f->poll_final = (control & pf_bit) != 0;
    if ((control & 0x01) == 0) {
        f->type = Type::I;
        f->ns = (control >> 1) & 7;
        f->nr = control >> 5;
        return;
    }
    if ((control & 0x03) == 0x01) {
        f->nr = control >> 5;
        f->type = Type::unknown;
        for (const SCode& s : s_codes)
            if ((control & 0x0F) == s.code) f->type = s.type;
        return;
    }
    f->type = Type::unknown;
    for (const UCode& u : u_codes)
        if ((control & ~pf_bit) == u.control) f->type = u.type;
}

uint8_t make_control(const Frame& f) {
    const auto pf = static_cast<uint8_t>(f.poll_final ? pf_bit : 0);
    const auto nr = static_cast<uint8_t>((f.nr & 7) << 5);
    if (f.type == Type::I) return static_cast<uint8_t>(nr | pf | (f.ns & 7) << 1);
    for (const SCode& s : s_codes)
        if (f.type == s.type) return static_cast<uint8_t>(nr | pf | s.code);
    for (const UCode& u : u_codes)
        if (f.type == u.type) return static_cast<uint8_t>(u.control | pf);
    return f.control;
}

bool has_pid(Type type) { return type == Type::I || type == Type::UI; }

} // namespace

bool parse_call(std::string_view text, Call* call) {
    const size_t dash = text.find('-');
    const std::string_view base = text.substr(0, dash);
    if (base.empty() || base.size() > call_chars) return false;
    Call c;
    for (char ch : base) {
        const char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        if (!call_char(up)) return false;
        c.base.push_back(up);
    }
    if (dash != std::string_view::npos) {
        const std::string_view digits = text.substr(dash + 1);
        if (digits.empty() || digits.size() > 2) return false;
        unsigned ssid = 0;
        for (char d : digits) {
            if (d < '0' || d > '9') return false;
            ssid = ssid * 10 + static_cast<unsigned>(d - '0');
        }
        if (ssid > 15) return false;
        c.ssid = static_cast<uint8_t>(ssid);
    }
    *call = std::move(c);
    return true;
}

std::string to_string(const Call& call) {
    return call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
}

const char* type_name(Type type) {
    static constexpr std::array<const char*, 15> names{"I",  "RR", "RNR",  "REJ", "SREJ", "SABM", "SABME", "DISC",
                                                       "DM", "UA", "FRMR", "UI",  "XID",  "TEST", "?"};
    return names[static_cast<size_t>(type)];
}

bool parse(std::string_view bytes, Frame* frame) {
    Frame f;
    size_t at = 0;
    size_t count = 0;
    bool last = false;
    bool dest_c = false, src_c = false;
    while (!last) {
        if (count == max_addresses || bytes.size() - at < address_bytes) return false;
        const std::string_view a = bytes.substr(at, address_bytes);
        last = (static_cast<uint8_t>(a[6]) & extension_bit) != 0;
        Call call;
        bool bit7 = false;
        if (!parse_address(a, &call, &bit7)) return false;
        if (count == 0) {
            f.destination = std::move(call);
            dest_c = bit7;
        } else if (count == 1) {
            f.source = std::move(call);
            src_c = bit7;
        } else {
            f.digipeaters.push_back(Digipeater{std::move(call), bit7});
        }
        at += address_bytes;
        ++count;
    }
    if (count < 2 || at == bytes.size()) return false;
    f.role = dest_c == src_c ? Role::legacy : (dest_c ? Role::command : Role::response);
    read_control(static_cast<uint8_t>(bytes[at++]), &f);
    if (has_pid(f.type)) {
        if (at == bytes.size()) return false;
        f.pid = static_cast<uint8_t>(bytes[at++]);
    }
    f.info.assign(bytes.substr(at));
    *frame = std::move(f);
    return true;
}

std::string build(const Frame& f) {
    std::string out;
    const size_t digis = std::min(f.digipeaters.size(), max_digis);
    out.reserve((2 + digis) * address_bytes + 2 + f.info.size());
    const bool command = f.role != Role::response;
    const bool legacy = f.role == Role::legacy;
    append_address(&out, f.destination, command && !legacy, false);
    append_address(&out, f.source, !command && !legacy, digis == 0);
    for (size_t i = 0; i < digis; ++i)
        append_address(&out, f.digipeaters[i].call, f.digipeaters[i].repeated, i + 1 == digis);
    out.push_back(static_cast<char>(make_control(f)));
    if (has_pid(f.type)) out.push_back(static_cast<char>(f.pid));
    out += f.info;
    return out;
}

bool heard_direct(const Frame& frame) {
    return std::all_of(frame.digipeaters.begin(), frame.digipeaters.end(),
                       [](const Digipeater& d) { return d.repeated; });
}

std::vector<Digipeater> way_back(const std::vector<Digipeater>& path) {
    std::vector<Digipeater> back;
    for (auto it = path.rbegin(); it != path.rend(); ++it) back.push_back(Digipeater{it->call, false});
    return back;
}

std::vector<Digipeater> path_of(const std::vector<Call>& calls) {
    std::vector<Digipeater> path;
    for (const Call& c : calls) path.push_back(Digipeater{c, false});
    return path;
}

} // namespace ax25
