// The expression evaluator. Four left-associative operator levels (+ -,
// * / \, ^, % ~), then one sign and an operand. An error does not stop the
// parse: the first one is kept with its position, the failing part counts
// as 0, and the evaluation then stores nothing.
#include "services/calc_evaluator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "platform/platform.h"

// Start values: calc_reset.
AngleMode angle_mode;
Variable* calc_variables;
char* calc_text;
int16_t calc_length;
int16_t calc_pos;
const char* calc_error;
int16_t calc_error_pos;

namespace {

constexpr double pi = 3.141592653589793;

constexpr const char* no_memory_text = "Neni volna pamet, kein Freispeicher, memory full";
constexpr const char* bad_value_text = "Neprimerena hodnota, value not O.K.";

struct CalcFunction {
    const char* name;
    CalcFunctionCode code;
};

constexpr CalcFunction calc_functions[] = {
    {"sqrt", CalcFunctionCode::sqrt},   {"exp", CalcFunctionCode::exp},       {"ln", CalcFunctionCode::ln},
    {"exd", CalcFunctionCode::exd},     {"log", CalcFunctionCode::log},       {"dol", CalcFunctionCode::dol},
    {"hor", CalcFunctionCode::hor},     {"des", CalcFunctionCode::des},       {"sin", CalcFunctionCode::sin},
    {"cos", CalcFunctionCode::cos},     {"tg", CalcFunctionCode::tg},         {"cotg", CalcFunctionCode::cotg},
    {"arsin", CalcFunctionCode::arsin}, {"arcos", CalcFunctionCode::arcos},   {"artg", CalcFunctionCode::artg},
    {"rad", CalcFunctionCode::rad},     {"invrad", CalcFunctionCode::invrad},
};

// Start values: calc_reset.
Variable ans_record;

char at_pos() { return calc_text[calc_pos]; }

// The characters after a bracketed part are skipped unseen; at the end of
// the text there is nothing to skip, and the position stays on its end.
void skip_unseen() {
    if (calc_pos < calc_length) ++calc_pos;
}

bool memory_refused() {
    if (!memory_short()) return false;
    calc_fail(no_memory_text);
    return true;
}

// A value that is not finite below the limit is refused; a NaN (from an
// overflowed chain met by 0, say) counts as such a value, not as a result.
double checked(double v) {
    if (std::fabs(v) < calc_value_limit) return v;
    calc_fail(bad_value_text);
    return 0;
}

// x less its floor, in [0, 1): for a tiny negative x the difference rounds
// up to 1, and the largest double below 1 is the nearest value inside.
double fraction(double x) {
    const double f = x - std::floor(x);
    return f < 1.0 ? f : std::nextafter(1.0, 0.0);
}

double operator_level(CharClass op_class, double (*next)()) {
    double v = next();
    while (calc_char_class(at_pos(), op_class) && calc_pos < calc_length) {
        const char op = calc_text[calc_pos++];
        const double w = next();
        v = calc_apply_operator(v, w, op);
    }
    return checked(v);
}

// The argument of a function follows its name behind one character that
// is skipped unseen (normally "("), and one more is skipped after it.
double function_value(CalcFunctionCode code) {
    skip_unseen();
    const double a = calc_sum();
    skip_unseen();
    return calc_apply_function(a, code);
}

// Variables first, so that a variable hides a function of its name.
double identifier_value(const char* name, size_t n) {
    for (const Variable* v = calc_variables; v != nullptr; v = v->next) {
        if (std::strncmp(v->name, name, n) == 0 && v->name[n] == '\0') return v->value;
    }
    for (const CalcFunction& f : calc_functions) {
        if (std::strncmp(f.name, name, n) == 0 && f.name[n] == '\0') return function_value(f.code);
    }
    calc_fail("Neznama promenna nebo funkce, unknown function or variable");
    return 0;
}

// Byte order of a stored name against the n characters of a new one.
int compare_name(const char* stored, const char* name, size_t n) {
    const int c = std::strncmp(stored, name, n);
    if (c != 0) return c;
    return stored[n] == '\0' ? 0 : 1;
}

char* copy_of(const char* text, size_t n) {
    char* copy = static_cast<char*>(pf_alloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Sets the user variable of the n-character name, creating it in its place
// of the list; the walk starts after ans, so "ans" can be a user name too.
void store_variable(const char* name, size_t n, double value) {
    Variable* before = calc_variables;
    while (before->next != nullptr && compare_name(before->next->name, name, n) < 0) before = before->next;
    if (before->next != nullptr && compare_name(before->next->name, name, n) == 0) {
        before->next->value = value;
        return;
    }
    void* block = pf_alloc(sizeof(Variable));
    char* copy = block != nullptr ? copy_of(name, n) : nullptr;
    if (copy == nullptr) {
        pf_free(block);
        calc_fail(no_memory_text);
        return;
    }
    before->next = new (block) Variable{copy, value, before->next};
}

// Everything before the single "=" is the name: only letters a to z.
void assign(int16_t assign_index, double value) {
    for (calc_pos = 0; calc_pos < assign_index; ++calc_pos) {
        if (!calc_char_class(at_pos(), CharClass::letter))
            calc_fail("Nedovolene oznaceni promenne, name of variable not allowed");
    }
    if (calc_error == nullptr) store_variable(calc_text, static_cast<size_t>(assign_index), value);
}

void free_user_variables() {
    Variable* v = ans_record.next;
    while (v != nullptr) {
        Variable* next = v->next;
        pf_free(const_cast<char*>(v->name));
        pf_free(v);
        v = next;
    }
}

} // namespace

bool calc_char_class(char c, CharClass char_class) {
    const bool letter = c >= 'a' && c <= 'z';
    switch (char_class) {
    case CharClass::letter: return letter;
    case CharClass::operand_start: return c == '(' || c == '|' || letter;
    case CharClass::number: return (c >= '0' && c <= '9') || c == '.' || c == 'e';
    case CharClass::sum_operator: return c == '+' || c == '-';
    case CharClass::product_operator: return c == '*' || c == '/' || c == '\\';
    case CharClass::power_operator: return c == '^';
    case CharClass::percent_operator: return c == '%' || c == '~';
    case CharClass::blank: return c == '\t' || c == ' ' || c == '_';
    }
    return false;
}

void calc_set_angle_mode(AngleMode mode) { angle_mode = mode; }

void calc_fail(const char* message) {
    if (calc_error != nullptr) return;
    calc_error = message;
    calc_error_pos = static_cast<int16_t>(calc_pos + 1);
}

double calc_evaluate(char* text) {
    calc_text = text;
    calc_length = 0;
    calc_pos = 0;
    calc_error = nullptr;
    calc_error_pos = 0;

    int equals = 0;
    int16_t assign_index = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const char ch = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
        if (calc_char_class(ch, CharClass::blank)) continue;
        if (ch == '=') {
            ++equals;
            assign_index = calc_length;
        }
        text[calc_length++] = ch;
    }
    text[calc_length] = '\0';

    if (equals > 1) {
        calc_fail("Nedovolene dosazeni");
        return 0;
    }
    if (equals == 1) calc_pos = static_cast<int16_t>(assign_index + 1);
    const double value = calc_sum();
    if (calc_error != nullptr) return 0;
    if (at_pos() != '\0') {
        calc_fail("Neznamy znak, unknown character");
        return 0;
    }
    if (memory_refused()) return 0;
    // A line that starts with "=" evaluates the rest and assigns nothing.
    if (equals == 1 && assign_index > 0) assign(assign_index, value);
    if (calc_error != nullptr) return 0;
    ans_record.value = value;
    return value;
}

double calc_sum() { return operator_level(CharClass::sum_operator, calc_product); }
double calc_product() { return operator_level(CharClass::product_operator, calc_power); }
double calc_power() { return operator_level(CharClass::power_operator, calc_percent); }
double calc_percent() { return operator_level(CharClass::percent_operator, calc_signed); }

double calc_signed() {
    if (memory_refused()) return 0;
    double sign = 1;
    if (at_pos() == '+') {
        ++calc_pos;
    } else if (at_pos() == '-') {
        ++calc_pos;
        sign = -1;
    }
    return sign * (calc_char_class(at_pos(), CharClass::operand_start) ? calc_operand() : calc_number());
}

double calc_number() {
    if (memory_refused()) return 0;
    const int16_t start = calc_pos;
    while (calc_char_class(at_pos(), CharClass::number)) {
        const char next = calc_text[calc_pos + 1];
        calc_pos = static_cast<int16_t>(calc_pos + ((at_pos() == 'e' && (next == '+' || next == '-')) ? 2 : 1));
    }
    // The collected characters are converted where they stand, ended for
    // the moment behind them.
    const char after = at_pos();
    calc_text[calc_pos] = '\0';
    const double v = std::atof(calc_text + start);
    calc_text[calc_pos] = after;
    return v;
}

double calc_operand() {
    if (memory_refused()) return 0;
    double v;
    if (at_pos() == '(') {
        ++calc_pos;
        v = calc_sum();
        skip_unseen();
    } else if (at_pos() == '|') {
        ++calc_pos;
        v = calc_apply_function(calc_sum(), CalcFunctionCode::abs);
        skip_unseen();
    } else {
        const int16_t start = calc_pos;
        while (calc_char_class(at_pos(), CharClass::letter)) ++calc_pos;
        v = identifier_value(calc_text + start, static_cast<size_t>(calc_pos - start));
    }
    return checked(v);
}

double calc_apply_operator(double a, double b, char op) {
    if (memory_refused()) return 0;
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/':
        if (std::fabs(b) <= calc_zero_limit) break;
        return a / b;
    case '\\':
        if (std::fabs(b) <= calc_zero_limit) break;
        return std::fmod(a, b);
    case '^':
        if (a < 0 && std::floor(b) != b) {
            calc_fail("Nedefinovane mocneni, power of not allowed");
            return 0;
        }
        return std::pow(a, b);
    case '%': return a * b / 100;
    case '~': return std::hypot(a, b);
    default: calc_fail("OZNAMIT AUTOROVI - CHYBA 153!"); return 0;
    }
    calc_fail(op == '/' ? "Deleni nulou, divide by zero, x/y y=0" : "Deleni nulou, divide by zero, x\\y y=0");
    return 0;
}

double calc_apply_function(double x, CalcFunctionCode code) {
    if (memory_refused()) return 0;
    const char* refusal = "OZNAMIT AUTOROVI - CHYBA 234!"; // a code no function has
    using enum CalcFunctionCode;
    switch (code) {
    case sqrt:
        if (x >= 0) return std::sqrt(x);
        refusal = "Odmocnina zaporne hodnoty, sqrt(x) x<0";
        break;
    case exp: return std::exp(x);
    case ln:
        if (x > 0) return std::log(x);
        refusal = "Logaritmus nedefinovane hodnoty, ln(x) x<=0";
        break;
    case exd: return std::pow(10.0, std::trunc(x));
    case log:
        if (x > 0) return std::log10(x);
        refusal = "Logaritmus nedefinovane hodnoty, log(x) x<=0";
        break;
    case abs: return std::fabs(x);
    case dol: return std::floor(x);
    case hor: return std::ceil(x);
    case des: return fraction(x);
    case sin: return std::sin(to_radians(x));
    case cos: return std::cos(to_radians(x));
    case tg:
        if (std::fabs(std::cos(to_radians(x))) > calc_zero_limit) return std::tan(to_radians(x));
        refusal = "Tangens nedefinovane hodnoty, tg(x) cos(x)=0";
        break;
    case cotg:
        if (std::fabs(std::sin(to_radians(x))) > calc_zero_limit) return 1 / std::tan(to_radians(x));
        refusal = "Cotangens nedefinovane hodnoty, cotg(x) sin(x)=0";
        break;
    case arsin:
        if (std::fabs(x) <= 1) return from_radians(std::asin(x));
        refusal = "Arcus sinus nedefinovane hodnoty, arsin(x) |x|>1";
        break;
    case arcos:
        if (std::fabs(x) <= 1) return from_radians(std::acos(x));
        refusal = "Arcus kosinus nedefinovane hodnoty, arcos(x) |x|>1";
        break;
    case artg: return from_radians(std::atan(x));
    case rad: return to_radians(x);
    case invrad: return from_radians(x);
    }
    calc_fail(refusal);
    return 0;
}

double to_radians(double x) {
    if (angle_mode == AngleMode::degrees) return x * pi / 180;
    if (angle_mode == AngleMode::grads) return x * pi / 200;
    return x;
}

double from_radians(double x) {
    if (angle_mode == AngleMode::degrees) return x * 180 / pi;
    if (angle_mode == AngleMode::grads) return x * 200 / pi;
    return x;
}

void calc_reset() {
    free_user_variables();
    ans_record = {"ans", 0, nullptr};
    calc_variables = &ans_record;
    angle_mode = AngleMode::degrees;
    calc_text = nullptr;
    calc_length = 0;
    calc_pos = 0;
    calc_error = nullptr;
    calc_error_pos = 0;
}
