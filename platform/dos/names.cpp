#include "platform/dos/names.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {

constexpr size_t base_length = 8;
constexpr size_t extension_length = 3;
constexpr size_t template_length = base_length + extension_length;

// DOS folds the ASCII letters only; this layer stands below the emulated TNC.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The one list of what DOS refuses inside a name's base or extension, for
// names it shows and names it creates alike.
bool name_char(char c) { return static_cast<unsigned char>(c) > 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", c); }

struct Parts {
    std::string_view base, extension;
};

// A name or mask split at its first dot.
Parts split(std::string_view name) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// A base, and no refused character in either part (so no second dot).
bool valid(const Parts& p) {
    return !p.base.empty() && std::ranges::all_of(p.base, name_char) && std::ranges::all_of(p.extension, name_char);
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
    const Parts p = split(name);
    widen(p.base, base_length, out);
    widen(p.extension, extension_length, out + base_length);
}

} // namespace

bool short_name_of(std::string_view host_name, char (&out)[short_name_size]) {
    const Parts p = split(host_name);
    if (!valid(p) || p.base.size() > base_length || p.extension.size() > extension_length || host_name.back() == '.')
        return false;
    size_t n = 0;
    for (char c : p.base) out[n++] = upper(c);
    if (!p.extension.empty()) out[n++] = '.';
    for (char c : p.extension) out[n++] = upper(c);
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

bool dos_form_of(std::string_view name, std::string* out) {
    const Parts p = split(name);
    if (!valid(p)) return false;
    out->assign(p.base.substr(0, base_length));
    if (!p.extension.empty()) out->append(".").append(p.extension.substr(0, extension_length));
    return true;
}

} // namespace dos
