#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/linux/console.h"

using linux_platform::ConsoleText;
using linux_platform::cp437_to_utf8;
using linux_platform::locale_is_utf8;

namespace {

std::string utf8_of(uint8_t c) {
    char out[3];
    return std::string(out, cp437_to_utf8(c, out));
}

// The C library's own code page 437 converter, as an independent reference.
std::string iconv_cp437(uint8_t c) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    char in[1] = {static_cast<char>(c)};
    char out[8];
    char* in_p = in;
    char* out_p = out;
    size_t in_left = 1, out_left = sizeof out;
    size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    iconv_close(cd);
    return rc == static_cast<size_t>(-1) ? "" : std::string(out, out_p);
}

std::string rendered(bool utf8, const std::string& bytes) {
    ConsoleText text(utf8);
    std::string out;
    text.render(bytes.data(), bytes.size(), &out);
    return out;
}

} // namespace

TEST(Cp437, MatchesTheCLibraryConverterForEveryPrintableByte) {
    if (iconv_cp437(0xDB).empty()) GTEST_SKIP() << "no IBM437 converter installed";
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c == 0x7F) continue; // the C library keeps DEL a control; code page 437 shows a house
        EXPECT_EQ(utf8_of(static_cast<uint8_t>(c)), iconv_cp437(static_cast<uint8_t>(c))) << "byte " << c;
    }
}

TEST(Cp437, KnownCharacters) {
    EXPECT_EQ(utf8_of(0xDB), "\u2588"); // full block, the station's banner mark
    EXPECT_EQ(utf8_of(0x80), "\u00C7");
    EXPECT_EQ(utf8_of(0xE1), "\u00DF");
    EXPECT_EQ(utf8_of(0xFF), "\u00A0");
    EXPECT_EQ(utf8_of(0x7F), "\u2302");
    EXPECT_EQ(utf8_of('A'), "A");
}

TEST(Locale, Utf8IsTakenFromTheFirstSetVariable) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "cs_CZ.UTF-8", true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, "C.UTF-8", "C", true},
        {"C", nullptr, "cs_CZ.UTF-8", false}, // LC_ALL wins
        {"", "", "de_DE.UTF-8", true},        // empty counts as unset
        {nullptr, "POSIX", "en_US.UTF-8", false},
        {nullptr, nullptr, "cs_CZ.ISO-8859-2", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(ConsoleText, ShowsTrafficReadably) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        std::string plain;
    } cases[] = {
        {"CR LF is one line end", "ab\r\ncd\r\n", "ab\ncd\n", "ab\ncd\n"},
        {"CR alone ends a line", "ab\rcd\r", "ab\ncd\n", "ab\ncd\n"},
        {"LF alone ends a line", "ab\ncd", "ab\ncd", "ab\ncd"},
        {"LF CR is two line ends", "a\n\rb", "a\n\nb", "a\n\nb"},
        {"CR CR LF is two", "a\r\r\nb", "a\n\nb", "a\n\nb"},
        {"TAB stays", "a\tb", "a\tb", "a\tb"},
        {"controls in caret form", std::string("\x1bS1\x08\x07\0z", 7), "^[S1^H^G^@z", "^[S1^H^G^@z"},
        {"DEL in caret form", "a\x7f", "a^?", "a^?"},
        {"PC characters", "\xdb\xdb Hi \x82", "\u2588\u2588 Hi \u00E9", "\xdb\xdb Hi \x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rendered(true, c.bytes), c.utf8) << c.name;
        EXPECT_EQ(rendered(false, c.bytes), c.plain) << c.name;
    }
}

TEST(ConsoleText, CrLfSplitBetweenWritesIsStillOneLineEnd) {
    ConsoleText text(true);
    std::string out;
    text.render("line\r", 5, &out);
    text.render("\nnext\r", 6, &out);
    text.render("x", 1, &out);
    EXPECT_EQ(out, "line\nnext\nx");
}
