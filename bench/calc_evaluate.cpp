// Evaluations per second of one 200-character expression (every operator
// level, functions, bars and a variable), as the calculator command runs it:
// the text copied, then lower-cased, compacted and evaluated in place.
//
//   build/bench/bench_calc_evaluate [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/calc_evaluator.h"

namespace {

constexpr char expression[] =
    R"((sin(30)+cos(60)*2.5-sqrt(16)/4)+|3-7|^2%50~1.5\3+ln(exp(2))*log(1000)-artg(1)/dol(2.56)+)"
    R"(hor(-2.5)*des(2.25)+beta*2^3-(1e3/7)\9+arsin(0.5)-arcos(0.5)+tg(45)*cotg(45)+exd(2)/100+beta~4%10-rad(180)*2.00)";

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    calc_reset();
    char text[256];
    std::strcpy(text, "beta=1.5");
    calc_evaluate(text);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    long evaluations = 0;
    double value = 0;
    do {
        for (int i = 0; i < 1000; ++i) {
            std::memcpy(text, expression, sizeof expression);
            value = calc_evaluate(text);
        }
        evaluations += 1000;
    } while (clock::now() < until);
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();

    if (calc_error != nullptr) {
        std::fprintf(stderr, "the expression is refused: %i.char: %s\n", calc_error_pos, calc_error);
        return 1;
    }
    std::printf("expression: %zu characters, value %G\n", std::strlen(expression), value);
    std::printf("evaluations: %ld in %.2f s, %.0f per second, %.2f us each\n", evaluations, elapsed,
                evaluations / elapsed, elapsed * 1e6 / evaluations);
    return 0;
}
