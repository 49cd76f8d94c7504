#include "commands/sub_commands.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/text.h"
#include "commands/replies.h"

size_t matched_word_length(const char* word, const char* short_form, const char* text) {
    for (const char* w : {word, short_form}) {
        if (w != nullptr && word_matches(w, text)) return std::strlen(w);
    }
    return 0;
}

void copy_with_lower_first_word(const char* argument, SubCommandText& text) {
    std::snprintf(text, sizeof text, "%s", argument);
    lower_first_word(text);
}

bool run_sub_command(std::span<const SubCommand> rows, const char* argument, SubCommandText& text) {
    copy_with_lower_first_word(argument, text);
    for (const SubCommand& row : rows) {
        if (const size_t length = matched_word_length(row.word, row.short_form, text)) {
            row.handler(text + length);
            return true;
        }
    }
    return false;
}

void with_id_argument(const char* rest, void (*use)(uint16_t id)) {
    long id = 0;
    const NumberScan scan = scan_numbers(rest, "%u", &uint16_field, &id);
    if (scan.read == 1 && scan.fit)
        use(static_cast<uint16_t>(id));
    else
        reply_bad_parameters();
}
