// The input is a heap budget and lines for the calculator's evaluator: the
// first byte sets the free memory (from just above the reserve up), each
// following line (ended by LF, cut at 255 characters as a received line is)
// is evaluated in turn, in the angle units degrees, radians and grads by
// turns, so that assignments of earlier lines are read by later ones.
//
// What must hold: no crash or overrun; the text comes back lower-cased and
// compacted, with calc_length its length; a refused evaluation returns 0,
// reports a position inside the compacted text or just behind it, and
// changes no variable, ans included; an accepted one returns a finite value
// below the limit, keeps it in ans and, for an assignment, in its variable;
// the list stays ans first, then names of a to z in ascending byte order;
// a reset gives back every block the variables held.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_platform.h"
#include "services/calc_evaluator.h"

namespace {

using fuzz::require;

constexpr size_t max_line = 255;

using Snapshot = std::vector<std::pair<std::string, double>>;

Snapshot variables_now() {
    Snapshot s;
    for (const Variable* v = calc_variables; v != nullptr; v = v->next) s.emplace_back(v->name, v->value);
    return s;
}

bool only_letters(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (c < 'a' || c > 'z') return false;
    return true;
}

void check_list(const Snapshot& list) {
    require(!list.empty() && list[0].first == "ans", "ans is the first variable");
    for (size_t i = 1; i < list.size(); ++i) {
        require(only_letters(list[i].first), "a variable's name is letters a to z");
        if (i > 1)
            require(std::strcmp(list[i - 1].first.c_str(), list[i].first.c_str()) < 0,
                    "the user's variables stand in ascending byte order, each once");
    }
}

void check_compacted(const std::string& before, const char* text) {
    std::string expected;
    for (char c : before) {
        if (c == '\t' || c == ' ' || c == '_') continue;
        expected += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    require(expected == text, "the text comes back lower-cased and compacted");
    require(calc_length == static_cast<int16_t>(expected.size()), "calc_length is the compacted length");
}

void evaluate_line(const std::string& line) {
    const Snapshot before = variables_now();
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    const double value = calc_evaluate(text.data());
    check_compacted(line, text.data());
    const Snapshot after = variables_now();
    check_list(after);

    if (calc_error != nullptr) {
        require(value == 0, "a refused evaluation returns 0");
        require(calc_error_pos >= 1 && calc_error_pos <= calc_length + 1,
                "the error position is inside the compacted text or just behind it");
        require(after == before, "a refused evaluation stores nothing");
        return;
    }
    require(std::isfinite(value) && std::fabs(value) < calc_value_limit, "a result is finite, below the limit");
    require(calc_variables->value == value, "ans keeps the result");
    const char* equals = std::strchr(text.data(), '=');
    if (equals != nullptr && equals != text.data()) {
        const std::string name(text.data(), static_cast<size_t>(equals - text.data()));
        bool stored = false;
        for (size_t i = 1; i < after.size(); ++i)
            stored = stored || (after[i].first == name && after[i].second == value);
        require(stored, "an assignment keeps the value in its variable");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only the evaluator runs: its own reset is the fresh start, and the
    // heap holds nothing else.
    calc_reset();
    const uint32_t held = fake::held_memory();
    if (size == 0) return 0;
    fake::set_free_memory(held + memory_reserve + data[0] * 4u);

    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    for (int16_t n = 0; !input.empty(); ++n) {
        const size_t end = std::min(input.find('\n'), input.size());
        std::string line(input.substr(0, std::min(end, max_line)));
        line.resize(std::strlen(line.c_str())); // a line ends at a NUL, as a C string does
        input.remove_prefix(std::min(end + 1, input.size()));
        calc_set_angle_mode(static_cast<AngleMode>(n % angle_mode_count));
        evaluate_line(line);
    }

    calc_reset();
    require(fake::held_memory() == held, "a reset gives back every block the variables held");
    return 0;
}
