// The string tests that command words, sub-words, configuration keys and
// TNC status lines are matched with.
#pragma once

#include <cstdint>

// Characters a and b share from their start, at most 255.
uint8_t common_prefix_length(const char* a, const char* b);
// 0 when text starts with exactly word, followed by a space or its end.
int match_word(const char* word, const char* text);
// Lower-cases the first word in place; returns the end of that word.
char* lower_first_word(char* text);
void upper_case(char* text);
void lower_case(char* text);
bool starts_with(const char* text, const char* prefix);
// A command routine's argument is empty or only the separating space.
bool no_argument(const char* a);
