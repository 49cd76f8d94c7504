#include "tests/support/json_check.h"

#include <cstring>

namespace station_test {
namespace {

struct Reader {
    const std::string& t;
    size_t at = 0;
    std::string error;

    bool fail(const char* why) {
        if (error.empty()) error = std::string(why) + " at " + std::to_string(at);
        return false;
    }
    void blanks() {
        while (at < t.size() && std::strchr(" \t\r\n", t[at]) != nullptr && t[at] != '\0') ++at;
    }
    bool take(char c) {
        blanks();
        if (at < t.size() && t[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (t.compare(at, n, w) != 0) return fail("unknown word");
        at += n;
        return true;
    }
    bool digits() {
        const size_t from = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        return at > from || fail("digit expected");
    }
    bool number() {
        if (t[at] == '-') ++at;
        if (at < t.size() && t[at] == '0')
            ++at;
        else if (!digits())
            return false;
        if (at < t.size() && t[at] == '.' && (++at, !digits())) return false;
        if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
            ++at;
            if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        ++at; // the opening quote
        while (at < t.size() && t[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(t[at]);
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) return fail("byte outside ASCII in a string (this check wants them escaped)");
            if (c == '\\') {
                ++at;
                if (at >= t.size()) return fail("escape at the end");
                if (t[at] == 'u') {
                    for (int i = 1; i <= 4; ++i)
                        if (at + i >= t.size() || std::strchr("0123456789abcdefABCDEF", t[at + i]) == nullptr ||
                            t[at + i] == '\0')
                            return fail("bad \\u escape");
                    at += 4;
                } else if (std::strchr("\"\\/bfnrt", t[at]) == nullptr || t[at] == '\0') {
                    return fail("bad escape");
                }
            }
            ++at;
        }
        if (at >= t.size()) return fail("string not closed");
        ++at;
        return true;
    }
    template <typename Item>
    bool list(char close, Item item) {
        ++at;
        if (take(close)) return true;
        do {
            if (!item()) return false;
        } while (take(','));
        return take(close) || fail("',' or the closing bracket expected");
    }
    bool value() {
        blanks();
        if (at >= t.size()) return fail("value expected");
        switch (t[at]) {
        case '{':
            return list('}', [this] {
                blanks();
                if (at >= t.size() || t[at] != '"') return fail("name expected");
                return string() && (take(':') || fail("':' expected")) && value();
            });
        case '[': return list(']', [this] { return value(); });
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
};

} // namespace

std::string json_error(const std::string& text) {
    Reader r{text, 0, {}};
    if (r.value()) {
        r.blanks();
        if (r.at != text.size()) r.fail("text after the document");
    }
    return r.error;
}

} // namespace station_test
