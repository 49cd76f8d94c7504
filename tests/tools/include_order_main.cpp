// Checks the source tree's includes against the order in the README.
// Usage: include_order_check SOURCE_ROOT
#include <cstdio>

#include "tests/tools/include_order.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: include_order_check SOURCE_ROOT\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto rules = include_order::read_rules(root / "README.md");
    if (rules.empty()) {
        std::fprintf(stderr, "README.md states no include order\n");
        return 1;
    }
    const auto problems = include_order::check_tree(root, rules);
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}
