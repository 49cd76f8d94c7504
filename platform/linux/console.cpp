#include "platform/linux/console.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace linux_platform {
namespace {

// Unicode code points of code page 437, bytes 0x7F to 0xFF.
constexpr uint16_t cp437_upper[129] = {
    0x2302,                                                         // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint8_t cr = 0x0D, lf = 0x0A, tab = 0x09, del = 0x7F;

// "UTF-8", "utf8" and the like, anywhere in a locale name ("cs_CZ.UTF-8").
bool names_utf8(const char* value) {
    std::string folded;
    for (const char* p = value; *p; ++p) {
        if (*p != '-') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return folded.find("utf8") != std::string::npos;
}

} // namespace

size_t cp437_to_utf8(uint8_t c, char out[3]) {
    if (c < del) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const uint16_t u = cp437_upper[c - del];
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* value : {lc_all, lc_ctype, lang}) {
        if (value && *value) return names_utf8(value);
    }
    return false;
}

void ConsoleText::render(const char* bytes, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        const bool was_after_cr = after_cr_;
        after_cr_ = c == cr;
        if (c == cr) {
            out->push_back('\n');
        } else if (c == lf) {
            if (!was_after_cr) out->push_back('\n');
        } else if (c == tab) {
            out->push_back('\t');
        } else if (c < 0x20 || c == del) {
            out->push_back('^');
            out->push_back(static_cast<char>(c ^ 0x40));
        } else if (c >= 0x80 && utf8_) {
            char utf8[3];
            out->append(utf8, cp437_to_utf8(c, utf8));
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

namespace {

ConsoleText& console_text() {
    static ConsoleText text(locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
    return text;
}

} // namespace

} // namespace linux_platform

void pf_console_clear() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

void pf_console_write(const char* bytes, size_t n) {
    static std::string shown;
    shown.clear();
    linux_platform::console_text().render(bytes, n, &shown);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (shown.find('\n') != std::string::npos) std::fflush(stdout); // a log shows whole lines at once
}
