// The include order of the source tree: which folder may include which, as
// the README states it, and no circle between units.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace include_order {

// Reads the order from the README's lines "    FOLDER/  may include A/ B/ ...".
// Empty when the README holds none.
struct Rule {
    std::string folder;                 // "core"
    std::vector<std::string> may_include;
};
std::vector<Rule> read_rules(const std::filesystem::path& readme);

// Every problem found under root, one line each: an include of a folder the
// rules do not allow, or a circle of units (a unit is a header and its
// source: core/station.h and core/station.cpp).
std::vector<std::string> check_tree(const std::filesystem::path& root, const std::vector<Rule>& rules);

} // namespace include_order
