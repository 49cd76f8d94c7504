#include "platform/linux/dos_names.h"

#include <climits>
#include <cstring>

namespace dos {

namespace {

constexpr size_t base_length = 8;
constexpr size_t extension_length = 3;
constexpr size_t template_length = base_length + extension_length;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool short_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

// Widens one part of a name or mask into `width` positions: '*' fills the
// rest with '?', missing positions are blanks. Characters past the width are
// ignored, as DOS ignores them in a mask.
void widen(std::string_view part, size_t width, char* out) {
    size_t i = 0;
    for (; i < width && i < part.size() && part[i] != '*'; ++i) out[i] = upper(part[i]);
    const char fill = i < part.size() && part[i] == '*' ? '?' : ' ';
    for (; i < width; ++i) out[i] = fill;
}

void widen_name(std::string_view name, char (&out)[template_length]) {
    const size_t dot = name.find('.');
    widen(name.substr(0, dot), base_length, out);
    widen(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1), extension_length,
          out + base_length);
}

} // namespace

bool short_name_of(std::string_view host_name, char (&out)[short_name_size]) {
    const size_t dot = host_name.find('.');
    const std::string_view base = host_name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : host_name.substr(dot + 1);
    if (base.empty() || base.size() > base_length || ext.size() > extension_length) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    size_t n = 0;
    for (char c : base) {
        if (!short_name_char(c)) return false;
        out[n++] = upper(c);
    }
    if (!ext.empty()) out[n++] = '.';
    for (char c : ext) {
        if (!short_name_char(c)) return false;
        out[n++] = upper(c);
    }
    out[n] = '\0';
    return true;
}

bool mask_matches(std::string_view mask, std::string_view short_name) {
    if (mask.empty()) return false;
    char m[template_length], n[template_length];
    widen_name(mask, m);
    widen_name(short_name, n);
    for (size_t i = 0; i < template_length; ++i)
        if (m[i] != '?' && m[i] != n[i]) return false;
    return true;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool creatable_name(std::string_view name) {
    if (name.empty() || name.size() > NAME_MAX) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?|", c)) return false;
    return true;
}

} // namespace dos
