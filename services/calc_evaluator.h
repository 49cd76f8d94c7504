// The calculator's expression evaluator: recursive descent over one line in
// doubles, with the user's variables and the built-in `ans`.
#pragma once

#include <cstdint>

struct Variable {
    const char* name; // letters a to z; a user variable's is its own heap copy
    double value;
    Variable* next;
};

constexpr double calc_value_limit = 1e250; // a magnitude at or above it is refused
constexpr double calc_zero_limit = 1e-250; // a divisor, cosine or sine at or below it is zero

enum class AngleMode : int16_t { degrees = 0, radians = 1, grads = 2 };
constexpr int angle_mode_count = 3;

// The character classes of the parse.
enum class CharClass : uint8_t {
    letter = 0,           // a to z: names
    operand_start = 1,    // "(", "|" or a letter
    number = 2,           // digits, "." and "e"
    sum_operator = 3,     // + -
    product_operator = 4, // * / \ (remainder)
    power_operator = 5,   // ^
    percent_operator = 6, // % (per cent of) ~ (hypotenuse)
    blank = 7,            // tab, space and "_", dropped by the compaction
};

// The functions by their codes; the absolute value has no name, only the
// bars reach it.
enum class CalcFunctionCode : uint8_t {
    sqrt = 0,
    exp = 1,
    ln = 2,
    exd = 3,
    log = 4,
    abs = 5,
    dol = 6,
    hor = 7,
    des = 8,
    sin = 9,
    cos = 10,
    tg = 11,
    cotg = 12,
    arsin = 13,
    arcos = 14,
    artg = 15,
    rad = 16,
    invrad = 17,
};

// Start values: calc_reset.
extern AngleMode angle_mode;
extern Variable* calc_variables; // ans, then the user's in ascending byte order of names

// The evaluation under way, and its outcome until the next one.
extern char* calc_text;
extern int16_t calc_length;
extern int16_t calc_pos;
extern const char* calc_error; // the first error's message; nullptr while all is well
extern int16_t calc_error_pos; // 1-based position in the compacted text

// Lower-cases and compacts text in place (the caller shows the compacted
// form) and returns its value, 0 when calc_error is set. The text is one
// received line: at most 255 characters, which bounds the recursion.
double calc_evaluate(char* text);

bool calc_char_class(char c, CharClass char_class);
void calc_set_angle_mode(AngleMode mode);

double calc_sum();
double calc_product();
double calc_power();
double calc_percent();
double calc_signed();
double calc_operand();
double calc_number();

double calc_apply_operator(double a, double b, char op);
double calc_apply_function(double x, CalcFunctionCode code);
void calc_fail(const char* message);

double to_radians(double x);
double from_radians(double x);

void calc_reset();
