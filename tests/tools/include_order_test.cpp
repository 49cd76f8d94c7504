// The include check on small trees of its own: it must pass a tree that
// keeps the order and name each include against it and each circle.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/include_order.h"

namespace fs = std::filesystem;

namespace {

class IncludeOrder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("meridan-include-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        write("README.md",
              "# x\n\n    top/   may include low/\n    low/   may include\n");
        write("top/a.h", "#pragma once\n#include \"low/b.h\"\n");
        write("top/a.cpp", "#include \"top/a.h\"\n#include <vector>\n");
        write("low/b.h", "#pragma once\n");
        write("low/c.cpp", "#include \"low/b.h\"\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }
    std::vector<std::string> problems() {
        return include_order::check_tree(root_, include_order::read_rules(root_ / "README.md"));
    }

    fs::path root_;
};

TEST_F(IncludeOrder, ReadsTheRulesOfTheReadme) {
    const auto rules = include_order::read_rules(root_ / "README.md");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].folder, "top");
    EXPECT_EQ(rules[0].may_include, std::vector<std::string>{"low"});
    EXPECT_TRUE(rules[1].may_include.empty());
}

TEST_F(IncludeOrder, FolderNamesMayHoldDigits) {
    write("README.md", "# x\n\n    top/   may include ax25/, nothing else\n    ax25/  may include nothing\n");
    write("top/a.h", "#pragma once\n#include \"ax25/b.h\"\n");
    write("ax25/b.h", "#pragma once\n");
    const auto rules = include_order::read_rules(root_ / "README.md");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].may_include, std::vector<std::string>{"ax25"});
    EXPECT_EQ(rules[1].folder, "ax25");
    write("ax25/c.cpp", "#include \"top/a.h\"\n");
    const auto found = problems();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found[0].find("ax25/c.cpp includes top/a.h"), std::string::npos) << found[0];
}

TEST_F(IncludeOrder, ATreeInOrderPasses) { EXPECT_TRUE(problems().empty()); }

TEST_F(IncludeOrder, AnIncludeUpwardIsNamed) {
    write("low/c.cpp", "#include \"top/a.h\"\n");
    const auto found = problems();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found[0].find("low/c.cpp includes top/a.h"), std::string::npos) << found[0];
}

TEST_F(IncludeOrder, AnIncludeOfAFolderOutsideTheOrderIsNamed) {
    write("low/c.cpp", "#include \"tests/x.h\"\n");
    ASSERT_EQ(problems().size(), 1u);
}

TEST_F(IncludeOrder, ACircleWithinAFolderIsNamed) {
    write("low/b.h", "#pragma once\n#include \"low/c.h\"\n");
    write("low/c.h", "#pragma once\n#include \"low/d.h\"\n");
    write("low/c.cpp", "#include \"low/c.h\"\n");
    write("low/d.cpp", "#include \"low/b.h\"\n");
    const auto found = problems();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "circle: low/b low/c low/d low/b");
}

} // namespace
