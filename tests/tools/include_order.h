// The include order of the source tree: which folder may include which, as
// the README states it, and no circle between units.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace include_order {

// Reads the order from the README's lines "    FOLDER/  may include A/ B/C.h ...".
// A row may name a sub-folder ("platform/linux/"); a file belongs to the row
// of the longest folder that holds it, its sub-folders included. What a row
// may include are folders ("base/", covering the files of that folder's row)
// and single files ("platform/platform.h"). Empty when the README holds none.
struct Rule {
    std::string folder;                   // "platform/linux/"
    std::vector<std::string> may_include; // "platform/dos/", "platform/platform.h"
};
std::vector<Rule> read_rules(const std::filesystem::path& readme);

// Every problem found under root, one line each: an include the rules do
// not allow, or a circle of units (a unit is a header and its source:
// core/station.h and core/station.cpp).
std::vector<std::string> check_tree(const std::filesystem::path& root, const std::vector<Rule>& rules);

} // namespace include_order
