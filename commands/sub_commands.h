// The sub-words of a command ("budik zrus", "kalendar den ..."): each family
// is a table of rows, and one routine picks the row the argument names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A command's own copy of its argument: the argument belongs to the
// dispatcher, the copy may be changed (its first word is lower-cased, and a
// routine may cut words in place).
constexpr size_t sub_command_text_size = 256;
using SubCommandText = char[sub_command_text_size];

struct SubCommand {
    const char* word;
    const char* short_form;      // nullptr: the word has none
    void (*handler)(char* rest); // the copy's text right behind the word
};

// The length of word or of short_form (which may be nullptr) when text's
// first word is exactly one of them; 0 when neither.
size_t matched_word_length(const char* word, const char* short_form, const char* text);

// Copies argument into text (cut to its size) with its first word
// lower-cased, as every command word and sub-word is matched.
void copy_with_lower_first_word(const char* argument, SubCommandText& text);

// Makes the copy of argument in text and runs the handler of the first row
// whose word or short form the copy's first word is. False when no row
// matches: the command goes on with text.
bool run_sub_command(std::span<const SubCommand> rows, const char* argument, SubCommandText& text);

// The one ID (unsigned decimal, 16 bits) behind a sub-word ("zrus 12") goes
// to use; anything else is answered as wrong parameters.
void with_id_argument(const char* rest, void (*use)(uint16_t id));
