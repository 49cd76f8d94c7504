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

// The rule whose folder is the longest that holds path; nullptr when none does.
const Rule* owning_rule(const std::vector<Rule>& rules, const std::string& path) {
    const Rule* best = nullptr;
    for (const Rule& rule : rules) {
        if (path.starts_with(rule.folder) && (best == nullptr || rule.folder.size() > best->folder.size()))
            best = &rule;
    }
    return best;
}

// What an include reaches, as a row names it: its rule's folder, or for a
// path outside every rule its top folder ("tests/"), or the path itself.
std::string reached_folder(const std::vector<Rule>& rules, const std::string& target) {
    if (const Rule* rule = owning_rule(rules, target)) return rule->folder;
    const size_t slash = target.find('/');
    return slash == std::string::npos ? target : target.substr(0, slash + 1);
}

bool allows(const Rule& rule, const std::string& folder, const std::string& target) {
    const auto& allowed = rule.may_include;
    return folder == rule.folder || std::find(allowed.begin(), allowed.end(), folder) != allowed.end() ||
           std::find(allowed.begin(), allowed.end(), target) != allowed.end();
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
    static const std::regex rule_line(R"(^    ([a-z][a-z0-9_]*(?:/[a-z][a-z0-9_]*)*/)\s+may include\b(.*)$)");
    // A folder ("core/", "platform/linux/") or a file in one ("platform/platform.h").
    static const std::regex entry(R"([a-z][a-z0-9_]*(?:/[a-z][a-z0-9_]*)*/(?:[a-z0-9_]+\.h\b)?)");
    std::vector<Rule> rules;
    std::ifstream in(readme);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, rule_line)) continue;
        Rule rule{m[1], {}};
        const std::string rest = m[2];
        for (std::sregex_iterator it(rest.begin(), rest.end(), entry), end; it != end; ++it)
            rule.may_include.push_back(it->str());
        rules.push_back(rule);
    }
    return rules;
}

std::vector<std::string> check_tree(const fs::path& root, const std::vector<Rule>& rules) {
    std::vector<std::string> problems;
    // A row's folder may hold another's: each file is checked once, by its own row.
    std::set<std::string> files;
    for (const Rule& rule : rules) {
        if (!fs::is_directory(root / rule.folder)) {
            problems.push_back(rule.folder + ": named by the order but not in the tree");
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / rule.folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files.insert(fs::relative(entry.path(), root).generic_string());
        }
    }

    Graph units;
    for (const std::string& file : files) {
        const Rule& rule = *owning_rule(rules, file);
        for (const std::string& target : quoted_includes(root / file)) {
            const std::string to = reached_folder(rules, target);
            if (!allows(rule, to, target))
                problems.push_back(file + " includes " + target + ": " + rule.folder + " may not include " + to);
            if (owning_rule(rules, target) != nullptr && unit_of(target) != unit_of(file))
                units[unit_of(file)].insert(unit_of(target));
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
