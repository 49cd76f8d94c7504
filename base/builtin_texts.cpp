#include "base/builtin_texts.h"

#include <cstddef>

namespace {

// The built-in texts are kept XORed with this key until start-up.
constexpr char text_key = 0x5A;

template <size_t N>
struct ScrambledText {
    char bytes[N];
};

template <size_t N>
constexpr ScrambledText<N> scramble(const char (&text)[N]) {
    ScrambledText<N> s{};
    for (size_t i = 0; i + 1 < N; ++i) {
        // A byte equal to the key would end the text early.
        if (text[i] == text_key) throw "text byte equals the key";
        s.bytes[i] = static_cast<char>(text[i] ^ text_key);
    }
    s.bytes[N - 1] = '\0';
    return s;
}

constexpr ScrambledText scrambled_title = scramble("Meridan 1.0 servisni stanice, Dienststation, service station");
constexpr ScrambledText scrambled_author =
    scramble("Meridan - napsali, geschrieben von, written by the meridan developers");
ScrambledText title_store = scrambled_title;
ScrambledText author_store = scrambled_author;

} // namespace

char* const station_title = title_store.bytes;
char* const author_text = author_store.bytes;

char* unscramble_text(char* text) {
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(*p ^ text_key);
    return text;
}

void builtin_texts_reset() {
    title_store = scrambled_title;
    author_store = scrambled_author;
}
