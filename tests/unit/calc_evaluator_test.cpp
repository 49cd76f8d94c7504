// The expression evaluator on its own: values as "%G" shows them, errors as
// their 1-based position and message, and the variable list.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "services/calc_evaluator.h"

namespace {

class CalcEvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        calc_reset();
    }
    void TearDown() override { calc_reset(); }
};

// "%G" of the value, or "position: message" of the first error.
std::string outcome(const std::string& expression) {
    std::vector<char> text(expression.begin(), expression.end());
    text.push_back('\0');
    const double value = calc_evaluate(text.data());
    char out[300];
    if (calc_error != nullptr)
        std::snprintf(out, sizeof out, "%i: %s", calc_error_pos, calc_error);
    else
        std::snprintf(out, sizeof out, "%G", value);
    return out;
}

struct Case {
    const char* expression;
    std::string outcome;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(c.expression), c.outcome) << c.expression;
}

const char* const divide_by_zero = "Deleni nulou, divide by zero, x/y y=0";
const char* const remainder_by_zero = "Deleni nulou, divide by zero, x\\y y=0";
const char* const bad_value = "Neprimerena hodnota, value not O.K.";
const char* const bad_power = "Nedefinovane mocneni, power of not allowed";
const char* const unknown_name = "Neznama promenna nebo funkce, unknown function or variable";
const char* const unknown_char = "Neznamy znak, unknown character";
const char* const bad_assignment = "Nedovolene dosazeni";
const char* const bad_name = "Nedovolene oznaceni promenne, name of variable not allowed";
const char* const no_memory = "Neni volna pamet, kein Freispeicher, memory full";

std::string at(int position, const char* message) { return std::to_string(position) + ": " + message; }

TEST_F(CalcEvaluatorTest, OperatorsAndTheirLevels) {
    expect_cases({
        {"2+3*4", "14"},
        {"10-4-3", "3"},
        {"64/4/2", "8"},
        {"2^3^2", "64"},       // left to right
        {"-2^2", "4"},         // the sign belongs to the operand
        {"2^3%50", "2.82843"}, // % binds more tightly than ^
        {"3~4^2", "25"},       // so does ~
        {"2*3%50", "3"},
        {"2*3^2", "18"},
        {"2+3^2", "11"},
        {"50%9", "4.5"},
        {"20%9", "1.8"},
        {"30%1", "0.3"},
        {"3~4", "5"},
        {"3~4~12", "13"},
        {"6\\3", "0"},
        {"7\\3", "1"},
        {"8\\3", "2"},
        {"-7\\3", "-1"},
        {"7.5\\2", "1.5"},
        {"(-8)^3", "-512"},
        {"(2+3)*4", "20"},
        {"|2-5|*2", "6"},
        {"-|-3|", "-3"},
        {"+5", "5"},
        {"--3", "-3"}, // the sign of an empty operand, then
                       // a subtraction
        {"*3", "0"},
        {"1+", "1"},
        {"", "0"},
        {"(1+2]", "3"}, // the character after the bracket is
                        // skipped unseen
    });
}

TEST_F(CalcEvaluatorTest, NumbersAndCompaction) {
    expect_cases({
        {"1.2.3", "1.2"},
        {"2e3", "2000"},
        {"2e+3", "2000"},
        {"2E3", "2000"},
        {"2e-3", "0.002"},
        {".5", "0.5"},
        {"1_000_000", "1E+06"},
        {"1 000 000", "1E+06"},
        {"\t2 *\t3_", "6"},
        {"123456", "123456"},
        {"1234567", "1.23457E+06"},
        {"0.0001", "0.0001"},
        {"0.00001", "1E-05"},
        {"2e", "2"},
        {"1e249*9", "9E+249"},
    });
}

TEST_F(CalcEvaluatorTest, ErrorsWithPositions) {
    expect_cases({
        {"1/0", at(4, divide_by_zero)},
        {"1/1e-250", at(9, divide_by_zero)},
        {"1\\0", at(4, remainder_by_zero)},
        {"(-8)^(1/3)", at(11, bad_power)},
        {"0^-1", at(5, bad_value)},
        {"1e300", at(6, bad_value)},
        {"1e200*1e200", at(12, bad_value)},     // at the end of the product chain
        {"1e200*1e100/1e200", "1E+100"},        // within a chain nothing is checked
        {"(1e200*1e200)*0", at(13, bad_value)}, // inside the bracket
        {"1e200*1e200*0", at(14, bad_value)},   // not a number either
        {"1e400%0", at(8, bad_value)},
        {"exp(1000)", at(10, bad_value)},
        {"foo+1", at(4, unknown_name)},
        {"1+2)", at(4, unknown_char)},
        {"12a", at(3, unknown_char)},
        {"2+3=4", at(1, bad_name)},
        {"x1=5", at(2, bad_name)},
        {"a=b=1", at(1, bad_assignment)},
        // Only the first error counts; the rest is still parsed.
        {"1/0+foo", at(4, divide_by_zero)},
        {"foo+1/0", at(4, unknown_name)},
        {"x1=foo", at(7, unknown_name)},
    });
}

TEST_F(CalcEvaluatorTest, LowerCasedAndCompactedInPlace) {
    char text[] = "  Beta = 2 * ( 3_+_4 )\t";
    EXPECT_EQ(calc_evaluate(text), 14);
    EXPECT_STREQ(text, "beta=2*(3+4)");
    EXPECT_EQ(calc_length, 12);
}

// What a line that ends where a closing character is due yields: the
// position stays on the end of the text, so the value stands.
TEST_F(CalcEvaluatorTest, LineEndingBeforeTheClosingCharacter) {
    expect_cases({
        {"sqrt(9", "3"},
        {"(1+2", "3"},
        {"|-3", "3"},
        {"2*(3+(4", "14"},
        {"sqrt", "0"},
        {"sqrt9", "0"}, // the skip takes the 9; the argument is empty
        {"sqrt(16)", "4"},
    });
}

TEST_F(CalcEvaluatorTest, DeepNestingWithinOneLine) {
    const std::string cases[] = {
        std::string(255, '('),
        std::string(254, '(') + "7",
        std::string(254, '|') + "7",
        [] {
            std::string s;
            while (s.size() < 254) s += "-(";
            return s + "2";
        }(),
        [] {
            std::string s;
            while (s.size() < 250) s += "sqrt(";
            return s + "1";
        }(),
    };
    const char* const values[] = {"0", "7", "7", "-2", "1"}; // 127 minus signs
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(outcome(cases[i]), values[i]) << cases[i];
    EXPECT_EQ(outcome(std::string(127, '(') + "1" + std::string(127, ')')), "1");
}

// x less its floor rounds to 1 for a tiny negative x; des stays below 1.
TEST_F(CalcEvaluatorTest, FractionStaysBelowOne) {
    for (const char* expression :
         {"des(-1e-20)", "des(-1e-300)", "des(-0.00000000000000001)", "des(0)", "des(-3)", "des(0.9999999999999999)"}) {
        std::string text = expression;
        const double value = calc_evaluate(text.data());
        ASSERT_EQ(calc_error, nullptr) << expression;
        EXPECT_GE(value, 0.0) << expression;
        EXPECT_LT(value, 1.0) << expression;
    }
    expect_cases({{"dol(des(-1e-20))", "0"}, {"des(-1e-20)-1", "-1.11022E-16"}});
}

TEST_F(CalcEvaluatorTest, FunctionsInDegrees) {
    expect_cases({
        {"sqrt(2)", "1.41421"},
        {"sqrt(-1)", at(9, "Odmocnina zaporne hodnoty, sqrt(x) x<0")},
        {"exp(1)", "2.71828"},
        {"ln(exp(2))", "2"},
        {"ln(0)", at(6, "Logaritmus nedefinovane hodnoty, ln(x) x<=0")},
        {"exd(2.9)", "100"},
        {"exd(-2.9)", "0.01"},
        {"log(1000)", "3"},
        {"log(-1)", at(8, "Logaritmus nedefinovane hodnoty, log(x) x<=0")},
        {"dol(-2.56)", "-3"},
        {"hor(-2.56)", "-2"},
        {"des(-2.56)", "0.44"},
        {"des(2.25)", "0.25"},
        {"sin(90)", "1"},
        {"sin(30)", "0.5"},
        {"cos(60)", "0.5"},
        {"tg(45)", "1"},
        {"tg(90)", "1.63312E+16"}, // the cosine is about 6e-17, above the zero limit
        {"cotg(45)", "1"},
        {"cotg(0)", at(8, "Cotangens nedefinovane hodnoty, cotg(x) sin(x)=0")},
        {"arsin(1)", "90"},
        {"arsin(1.5)", at(11, "Arcus sinus nedefinovane hodnoty, arsin(x) |x|>1")},
        {"arcos(0)", "90"},
        {"arcos(-2)", at(10, "Arcus kosinus nedefinovane hodnoty, arcos(x) |x|>1")},
        {"artg(1)", "45"},
        {"rad(180)", "3.14159"},
        {"invrad(3.141592653589793)", "180"},
        {"sin(30)+cos(60)*2", "1.5"},
    });
}

TEST_F(CalcEvaluatorTest, FunctionsInRadiansAndGrads) {
    calc_set_angle_mode(AngleMode::radians);
    expect_cases({
        {"sin(1.5707963267948966)", "1"},
        {"artg(1)", "0.785398"},
        {"arsin(1)", "1.5708"},
        {"rad(2)", "2"},
        {"invrad(2)", "2"},
        {"tg(0)", "0"},
        {"cotg(1e-300)", at(13, "Cotangens nedefinovane hodnoty, cotg(x) sin(x)=0")},
    });
    calc_set_angle_mode(AngleMode::grads);
    expect_cases({
        {"sin(100)", "1"},
        {"cos(200)", "-1"},
        {"tg(50)", "1"},
        {"arsin(1)", "100"},
        {"rad(200)", "3.14159"},
        {"invrad(3.141592653589793)", "200"},
    });
}

// Routes no input reaches: an operator or a function code outside the tables.
TEST_F(CalcEvaluatorTest, UnknownOperatorAndFunctionCode) {
    EXPECT_EQ(calc_apply_operator(1, 2, '&'), 0);
    EXPECT_STREQ(calc_error, "OZNAMIT AUTOROVI - CHYBA 153!");
    calc_reset();
    EXPECT_EQ(calc_apply_function(1, static_cast<CalcFunctionCode>(18)), 0);
    EXPECT_STREQ(calc_error, "OZNAMIT AUTOROVI - CHYBA 234!");
    calc_reset();
    EXPECT_EQ(calc_apply_function(-2.5, CalcFunctionCode::abs), 2.5);
    EXPECT_EQ(calc_error, nullptr);
}

std::string variable_list() {
    std::string list;
    char item[300];
    for (const Variable* v = calc_variables; v != nullptr; v = v->next) {
        std::snprintf(item, sizeof item, "%s%s=%G", list.empty() ? "" : " ", v->name, v->value);
        list += item;
    }
    return list;
}

TEST_F(CalcEvaluatorTest, VariablesAndAns) {
    EXPECT_EQ(variable_list(), "ans=0");
    expect_cases({
        {"Beta=2*(3+4)", "14"},
        {"1+beta/2", "8"},
        {"pi=3.14159", "3.14159"},
        {"zeta=1", "1"},
        {"b=2", "2"},
        {"alpha=ans+1", "3"},
        {"beta=beta+1", "15"},
        {"=5", "5"}, // assigns nothing
        {"ans=7", "7"},
        {"ans+1", "8"}, // the built-in ans, the last result
    });
    EXPECT_EQ(variable_list(), "ans=8 alpha=3 ans=7 b=2 beta=15 pi=3.14159 zeta=1");

    // A refused line stores nothing, not even ans.
    expect_cases({{"gamma=1/0", at(10, divide_by_zero)}, {"beta=foo", at(9, unknown_name)}, {"ans", "8"}});
    EXPECT_EQ(variable_list(), "ans=8 alpha=3 ans=7 b=2 beta=15 pi=3.14159 zeta=1");
}

TEST_F(CalcEvaluatorTest, AVariableHidesTheFunctionOfItsName) {
    expect_cases({{"sin=2", "2"}, {"sin(30)", at(4, unknown_char)}, {"sin*3", "6"}, {"cos(0)", "1"}});
}

TEST_F(CalcEvaluatorTest, RefusedWhenMemoryIsShort) {
    fake::set_free_memory(fake::held_memory() + 1000);
    expect_cases({{"x=1", "1"}}); // the record takes the memory above the reserve
    expect_cases({{"1+1", at(1, no_memory)}, {"x", at(1, no_memory)}});
    EXPECT_EQ(variable_list(), "ans=1 x=1");
    fake::set_free_memory(60000);
    expect_cases({{"x+1", "2"}});
}

TEST_F(CalcEvaluatorTest, ResetFreesTheVariables) {
    const uint32_t held = fake::held_memory();
    expect_cases({{"a=1", "1"}, {"b=2", "2"}});
    EXPECT_GT(fake::held_memory(), held);
    calc_reset();
    EXPECT_EQ(fake::held_memory(), held);
    EXPECT_EQ(variable_list(), "ans=0");
}

} // namespace
