#include "base/text.h"

#include <cstring>

uint8_t common_prefix_length(const char* a, const char* b) {
    uint8_t n = 0;
    while (a[n] != '\0' && a[n] == b[n] && n < 255) ++n;
    return n;
}

int match_word(const char* word, const char* text) {
    const size_t n = std::strlen(word);
    if (std::strncmp(word, text, n) != 0) return 1;
    return (text[n] == ' ' || text[n] == '\0') ? 0 : 1;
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
