// The string tests that command words, sub-words, configuration keys and
// TNC status lines are matched with.
#pragma once

#include <cstdint>

// Characters a and b share from their start, at most 255.
uint8_t common_prefix_length(const char* a, const char* b);
// text starts with exactly word, followed by a space or its end.
bool word_matches(const char* word, const char* text);
// Lower-cases the first word in place; returns the end of that word.
char* lower_first_word(char* text);
void upper_case(char* text);
void lower_case(char* text);
bool starts_with(const char* text, const char* prefix);
// A command routine's argument is empty or only the separating space.
bool no_argument(const char* a);

// The values a number of a command's argument may take: the width of the
// field it goes into, or a narrower range where the command has one.
struct NumberField {
    long low;
    long high;
};
inline constexpr NumberField hour_field{0, 23};
inline constexpr NumberField minute_field{0, 59};
inline constexpr NumberField int16_field{-32768, 32767};
inline constexpr NumberField uint16_field{0, 65535};

// Numbers read from a command's argument: how many, and whether each of
// them fits its field.
struct NumberScan {
    int read;
    bool fit;
};

inline bool number_fits(long value, NumberField field) { return value >= field.low && value <= field.high; }

// Reads the numbers of pattern from text as the formatted scan does: "%i"
// takes a sign, 0x hexadecimal and a leading 0 octal, "%u" decimal digits
// (with a sign, which makes a negative number); white space in the pattern
// takes any white space, another character itself. Each number goes into
// values and is checked against its field in fields; a number is never
// wrapped into its field, so one too large for a long is out of it too.
// Reading stops at the first number or character the text does not give.
NumberScan scan_numbers(const char* text, const char* pattern, const NumberField* fields, long* values);
