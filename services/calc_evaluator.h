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

// Start values: calc_reset.
extern int16_t angle_mode;       // 0 degrees, 1 radians, 2 grads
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

bool calc_char_class(char c, int class_number);

double calc_sum();
double calc_product();
double calc_power();
double calc_percent();
double calc_signed();
double calc_operand();
double calc_number();

double calc_apply_operator(double a, double b, char op);
double calc_apply_function(double x, int code);
void calc_fail(const char* message);

double to_radians(double x);
double from_radians(double x);

void calc_reset();
