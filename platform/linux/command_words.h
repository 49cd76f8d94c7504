// The words of a TNC command's argument, as the link drivers that answer
// the station's commands themselves read them.
#pragma once

#include <string_view>

namespace linux_platform {

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The next word of *rest (spaces before it skipped); *rest moves behind it.
inline std::string_view next_word(std::string_view* rest) {
    while (!rest->empty() && rest->front() == ' ') rest->remove_prefix(1);
    size_t end = 0;
    while (end < rest->size() && (*rest)[end] != ' ') ++end;
    const std::string_view word = rest->substr(0, end);
    rest->remove_prefix(end);
    return word;
}

// "via" in any case, the word a connect puts before its nodes.
inline bool is_via(std::string_view word) {
    return word.size() == 3 && upper(word[0]) == 'V' && upper(word[1]) == 'I' && upper(word[2]) == 'A';
}

} // namespace linux_platform
