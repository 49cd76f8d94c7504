#include "base/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

uint8_t common_prefix_length(const char* a, const char* b) {
    uint8_t n = 0;
    while (a[n] != '\0' && a[n] == b[n] && n < 255) ++n;
    return n;
}

bool word_matches(const char* word, const char* text) {
    const size_t n = std::strlen(word);
    return std::strncmp(word, text, n) == 0 && (text[n] == ' ' || text[n] == '\0');
}

char* lower_first_word(char* text) {
    char* p = text;
    for (; *p != '\0' && *p != ' '; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return p;
}

void upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

void lower_case(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
}

bool starts_with(const char* text, const char* prefix) {
    return common_prefix_length(prefix, text) == std::strlen(prefix);
}

bool no_argument(const char* a) { return a[0] == '\0' || a[1] == '\0'; }

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_white(const char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// One number at *p in base 0 ("%i") or 10 ("%u"); false, and value left as
// it was, when none stands there.
bool read_one(const char** p, int base, long* value, bool* fits_long) {
    const char* start = skip_white(*p);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(start, &end, base);
    if (end == start) return false;
    *value = v;
    *fits_long = errno != ERANGE;
    *p = end;
    return true;
}

} // namespace

NumberScan scan_numbers(const char* text, const char* pattern, const NumberField* fields, long* values) {
    NumberScan scan{0, true};
    const char* p = text;
    for (const char* f = pattern; *f != '\0'; ++f) {
        if (is_space(*f)) {
            p = skip_white(p);
        } else if (*f == '%' && (f[1] == 'i' || f[1] == 'u')) {
            bool fits_long = true;
            if (!read_one(&p, f[1] == 'i' ? 0 : 10, &values[scan.read], &fits_long)) break;
            scan.fit = scan.fit && fits_long && number_fits(values[scan.read], fields[scan.read]);
            ++scan.read;
            ++f;
        } else if (*p == *f) {
            ++p;
        } else {
            break;
        }
    }
    return scan;
}
