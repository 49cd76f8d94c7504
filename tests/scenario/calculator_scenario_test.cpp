// The "calculator" command as a radio user sees it: the listing, the angle
// units, results and errors byte for byte.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/station_fixture.h"

namespace {

using namespace station_test;

using station_test::StationTest;

const std::string degrees = "Obloukova mira, DEG-RAD-GRA: Stupne, DEG, degrees\r";
const std::string radians = "Obloukova mira, DEG-RAD-GRA: Radiany, RAD, radians\r";
const std::string grads = "Obloukova mira, DEG-RAD-GRA: Grady, GRA, grads\r";

class CalculatorTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_EQ(start(), 0);
        user_ = &connect("CZ1XXX");
    }

    std::string ask(const std::string& line) { return command(*user_, line); }

    void expect_dialogue(const std::vector<Exchange>& exchanges) { dialogue(*user_, exchanges, user_prompt); }

    tncemu::ScriptedStation* user_ = nullptr;
};

TEST_F(CalculatorTest, ResultsAndErrors) {
    expect_dialogue({
        {"cal 3 + 4", "3+4 = 7\n"},
        {"calculator X = 2", "x=2 = 2\n"},
        {"CAL 2^3%50", "2^3%50 = 2.82843\n"},
        {"cal tg(90)", "tg(90) = 1.63312E+16\n"},
        {"cal 1/0", "4.char: Deleni nulou, divide by zero, x/y y=0\n"},
        {"cal 1\\0", "4.char: Deleni nulou, divide by zero, x\\y y=0\n"},
        {"cal Foo+1", "4.char: Neznama promenna nebo funkce, unknown function or variable\n"},
        {"cal 1+2)", "4.char: Neznamy znak, unknown character\n"},
        {"cal a=b=1", "1.char: Nedovolene dosazeni\n"},
        {"cal 1e300", "6.char: Neprimerena hodnota, value not O.K.\n"},
        {"cal ", " = 0\n"}, // an empty text: ans becomes 0
        {"cal", degrees + "Promenne, variables: ans=0, x=2\r"},
    });
}

TEST_F(CalculatorTest, ListingAfterAssignments) {
    EXPECT_EQ(ask("cal"), degrees + "Promenne, variables: ans=0\r" + user_prompt);
    expect_dialogue({
        {"cal Beta=2*(3+4)", "beta=2*(3+4) = 14\n"},
        {"cal 1+beta/2", "1+beta/2 = 8\n"},
        {"cal pi=3.14159", "pi=3.14159 = 3.14159\n"},
        {"cal", degrees + "Promenne, variables: ans=3.14159, beta=14, pi=3.14159\r"},
        {"cal ans=4.5", "ans=4.5 = 4.5\n"},
        {"cal x1=5", "2.char: Nedovolene oznaceni promenne, name of variable not allowed\n"},
        {"cal", degrees + "Promenne, variables: ans=4.5, ans=4.5, beta=14, pi=3.14159\r"},
    });
}

TEST_F(CalculatorTest, AngleUnits) {
    expect_dialogue({
        {"cal RAD", radians},
        {"cal sin(1.5707963267948966)", "sin(1.5707963267948966) = 1\n"},
        {"cal Rad", radians},
        {"cal gra", grads},
        {"cal arsin(1)", "arsin(1) = 100\n"},
        {"cal rad(200)", "rad(200) = 3.14159\n"},
        {"cal deg and the rest is ignored", degrees},
        {"cal sin(90)", "sin(90) = 1\n"},
        // Not a keyword: evaluated.
        {"cal ra", "3.char: Neznama promenna nebo funkce, unknown function or variable\n"},
        {"cal rad+1", "rad+1 = 0.0174533\n"}, // rad of 1: the "+" is skipped as the "("
        {"cal grads", "6.char: Neznama promenna nebo funkce, unknown function or variable\n"},
        // A variable named deg is read only inside an expression.
        {"cal deg=5", "deg=5 = 5\n"},
        {"cal rad", radians},
        {"cal DEG", degrees},
        {"cal deg+0", "deg+0 = 5\n"},
    });
}

// The reply goes out in one send of at most 255 characters: an expression
// too long for it is shortened, never the value or the line end.
TEST_F(CalculatorTest, LongestLine) {
    std::string sum;
    for (int i = 0; i < 125; ++i) sum += "1+";
    sum += "1";
    const std::string long_sum = " = 126\n";
    EXPECT_EQ(ask("cal " + sum), sum.substr(0, 255 - long_sum.size() - 3) + "..." + long_sum + user_prompt);
    // The longest expression that fits is echoed whole.
    const std::string fits = sum.substr(0, 255 - long_sum.size() - 2) + "+0";
    ASSERT_EQ(fits.size() + long_sum.size(), 255u);
    const std::string fit_sum = std::to_string(std::count(fits.begin(), fits.end(), '1'));
    EXPECT_EQ(ask("cal " + fits), fits + " = " + fit_sum + "\n" + user_prompt);
    const std::string nested(251, '(');
    EXPECT_EQ(ask("cal " + nested), nested.substr(0, 255 - 5 - 3) + "... = 0\n" + user_prompt);
}

} // namespace
