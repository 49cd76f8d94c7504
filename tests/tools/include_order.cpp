#include "tests/tools/include_order.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace include_order {

namespace {

std::string first_folder(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string unit_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

std::vector<std::string> quoted_includes(const fs::path& file) {
    static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, include_line)) found.push_back(m[1]);
    }
    return found;
}

using Graph = std::map<std::string, std::set<std::string>>;

// Depth-first search; on a back edge, the circle from its start to here.
bool find_circle(const Graph& graph, const std::string& unit, std::map<std::string, int>& state,
                 std::vector<std::string>& stack, std::vector<std::string>* circle) {
    state[unit] = 1;
    stack.push_back(unit);
    if (auto it = graph.find(unit); it != graph.end()) {
        for (const std::string& next : it->second) {
            if (state[next] == 1) {
                auto start = std::find(stack.begin(), stack.end(), next);
                circle->assign(start, stack.end());
                circle->push_back(next);
                return true;
            }
            if (state[next] == 0 && find_circle(graph, next, state, stack, circle)) return true;
        }
    }
    stack.pop_back();
    state[unit] = 2;
    return false;
}

} // namespace

std::vector<Rule> read_rules(const fs::path& readme) {
    static const std::regex rule_line(R"(^    ([a-z][a-z0-9_]*)/\s+may include\b(.*)$)");
    static const std::regex folder_word(R"(([a-z][a-z0-9_]*)/)");
    std::vector<Rule> rules;
    std::ifstream in(readme);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, rule_line)) continue;
        Rule rule{m[1], {}};
        const std::string rest = m[2];
        for (std::sregex_iterator it(rest.begin(), rest.end(), folder_word), end; it != end; ++it)
            rule.may_include.push_back((*it)[1]);
        rules.push_back(rule);
    }
    return rules;
}

std::vector<std::string> check_tree(const fs::path& root, const std::vector<Rule>& rules) {
    std::vector<std::string> problems;
    std::map<std::string, const Rule*> by_folder;
    for (const Rule& rule : rules) by_folder[rule.folder] = &rule;

    Graph units;
    for (const Rule& rule : rules) {
        if (!fs::is_directory(root / rule.folder)) {
            problems.push_back(rule.folder + "/: named by the order but not in the tree");
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / rule.folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            for (const std::string& target : quoted_includes(entry.path())) {
                const std::string to = first_folder(target);
                const auto& allowed = rule.may_include;
                if (to != rule.folder && std::find(allowed.begin(), allowed.end(), to) == allowed.end())
                    problems.push_back(file + " includes " + target + ": " + rule.folder +
                                       "/ may not include " + (to.empty() ? target : to + "/"));
                if (by_folder.count(to) != 0 && unit_of(target) != unit_of(file))
                    units[unit_of(file)].insert(unit_of(target));
            }
        }
    }

    std::map<std::string, int> state;
    for (const auto& [unit, targets] : units) {
        std::vector<std::string> stack, circle;
        if (state[unit] != 0 || !find_circle(units, unit, state, stack, &circle)) continue;
        std::ostringstream text;
        text << "circle:";
        for (const std::string& u : circle) text << ' ' << u;
        problems.push_back(text.str());
        break; // the search state is spent; the next run shows the next circle
    }
    return problems;
}

} // namespace include_order
