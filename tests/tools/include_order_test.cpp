// The include check on small trees of its own: it must pass a tree that
// keeps the order and name each include against it and each circle.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/include_order.h"

namespace fs = std::filesystem;

namespace {

// The station's layers in small: a station folder that sees the seam's one
// header, back ends in sub-folders of the seam's folder (one with a folder
// of its own below it), a folder both back ends share, and an emulator.
constexpr const char* order =
    "# x\n\n"
    "    core/            may include base/ platform/platform.h\n"
    "    base/            may include platform/platform.h\n"
    "    platform/linux/  may include platform/platform.h platform/dos/ tncemu/\n"
    "    platform/fake/   may include platform/platform.h platform/dos/ tncemu/\n"
    "    platform/dos/    may include platform/platform.h\n"
    "    platform/        may include nothing of the station\n"
    "    tncemu/          may include nothing of the station\n";

class IncludeOrder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("meridan-include-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        write("README.md", order);
        write("core/station.h", "#pragma once\n");
        write("core/tick.h", "#pragma once\n");
        write("core/station.cpp",
              "#include \"core/station.h\"\n#include \"base/clock.h\"\n"
              "#include \"platform/platform.h\"\n#include <vector>\n");
        write("base/clock.h", "#pragma once\n");
        write("base/clock.cpp", "#include \"base/clock.h\"\n#include \"platform/platform.h\"\n");
        write("platform/platform.h", "#pragma once\n");
        write("platform/dos/path.h", "#pragma once\n#include \"platform/platform.h\"\n");
        write("platform/dos/path.cpp", "#include \"platform/dos/path.h\"\n");
        write("platform/linux/files.h", "#pragma once\n");
        write("platform/linux/files.cpp",
              "#include \"platform/linux/files.h\"\n#include \"platform/dos/path.h\"\n"
              "#include \"platform/linux/tnc/link.h\"\n#include \"tncemu/net.h\"\n");
        write("platform/linux/tnc/link.h", "#pragma once\n#include \"platform/platform.h\"\n");
        write("platform/linux/tnc/link.cpp", "#include \"platform/linux/tnc/link.h\"\n");
        write("platform/fake/fake.h", "#pragma once\n#include \"tncemu/net.h\"\n");
        write("platform/fake/drives.cpp", "#include \"platform/fake/fake.h\"\n#include \"platform/dos/path.h\"\n");
        write("tncemu/net.h", "#pragma once\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }
    void append(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::app) << text;
    }
    std::vector<std::string> problems() {
        return include_order::check_tree(root_, include_order::read_rules(root_ / "README.md"));
    }

    fs::path root_;
};

TEST_F(IncludeOrder, ReadsSubFolderRowsAndFileEntries) {
    const auto rules = include_order::read_rules(root_ / "README.md");
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_EQ(rules[0].folder, "core/");
    EXPECT_EQ(rules[0].may_include, (std::vector<std::string>{"base/", "platform/platform.h"}));
    EXPECT_EQ(rules[2].folder, "platform/linux/");
    EXPECT_EQ(rules[2].may_include, (std::vector<std::string>{"platform/platform.h", "platform/dos/", "tncemu/"}));
    EXPECT_EQ(rules[5].folder, "platform/");
    EXPECT_TRUE(rules[5].may_include.empty());
}

TEST_F(IncludeOrder, ATreeInOrderPasses) { EXPECT_EQ(problems(), std::vector<std::string>{}); }

TEST_F(IncludeOrder, FolderNamesMayHoldDigits) {
    write("README.md", "# x\n\n    top/   may include ax25/, nothing else\n    ax25/  may include nothing\n");
    write("top/a.h", "#pragma once\n#include \"ax25/b.h\"\n");
    write("ax25/b.h", "#pragma once\n");
    const auto rules = include_order::read_rules(root_ / "README.md");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].may_include, std::vector<std::string>{"ax25/"});
    EXPECT_EQ(rules[1].folder, "ax25/");
    write("ax25/c.cpp", "#include \"top/a.h\"\n");
    const auto found = problems();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found[0].find("ax25/c.cpp includes top/a.h"), std::string::npos) << found[0];
}

// Each include planted alone in the tree in order, and the one line it must give.
TEST_F(IncludeOrder, APlantedIncludeAgainstTheOrderIsNamed) {
    struct Planted {
        const char* file;
        const char* include;
        const char* problem;
    };
    const Planted cases[] = {
        {"base/clock.cpp", "core/tick.h", "base/clock.cpp includes core/tick.h: base/ may not include core/"},
        {"base/clock.cpp", "platform/linux/files.h",
         "base/clock.cpp includes platform/linux/files.h: base/ may not include platform/linux/"},
        {"base/clock.h", "platform/linux/tnc/link.h",
         "base/clock.h includes platform/linux/tnc/link.h: base/ may not include platform/linux/"},
        {"core/station.cpp", "platform/dos/path.h",
         "core/station.cpp includes platform/dos/path.h: core/ may not include platform/dos/"},
        {"platform/linux/files.cpp", "platform/fake/fake.h",
         "platform/linux/files.cpp includes platform/fake/fake.h: platform/linux/ may not include platform/fake/"},
        {"platform/linux/tnc/link.cpp", "platform/fake/fake.h",
         "platform/linux/tnc/link.cpp includes platform/fake/fake.h: platform/linux/ may not include platform/fake/"},
        {"platform/fake/drives.cpp", "platform/linux/files.h",
         "platform/fake/drives.cpp includes platform/linux/files.h: platform/fake/ may not include platform/linux/"},
        {"platform/linux/files.cpp", "base/clock.h",
         "platform/linux/files.cpp includes base/clock.h: platform/linux/ may not include base/"},
        {"platform/dos/path.cpp", "tncemu/net.h",
         "platform/dos/path.cpp includes tncemu/net.h: platform/dos/ may not include tncemu/"},
        {"platform/dos/path.cpp", "platform/fake/fake.h",
         "platform/dos/path.cpp includes platform/fake/fake.h: platform/dos/ may not include platform/fake/"},
        {"platform/platform.h", "platform/fake/fake.h",
         "platform/platform.h includes platform/fake/fake.h: platform/ may not include platform/fake/"},
        {"tncemu/net.h", "platform/platform.h",
         "tncemu/net.h includes platform/platform.h: tncemu/ may not include platform/"},
        {"base/clock.cpp", "tests/x.h", "base/clock.cpp includes tests/x.h: base/ may not include tests/"},
    };
    for (const Planted& c : cases) {
        SetUp();
        append(c.file, std::string("#include \"") + c.include + "\"\n");
        EXPECT_EQ(problems(), std::vector<std::string>{c.problem}) << c.file << " -> " << c.include;
    }
}

TEST_F(IncludeOrder, ARowNamedButMissingFromTheTreeIsNamed) {
    fs::remove_all(root_ / "platform/dos");
    const auto found = problems();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "platform/dos/: named by the order but not in the tree");
}

TEST_F(IncludeOrder, ACircleWithinAFolderIsNamed) {
    write("base/clock.h", "#pragma once\n#include \"base/text.h\"\n");
    write("base/text.h", "#pragma once\n#include \"base/heap.h\"\n");
    write("base/text.cpp", "#include \"base/text.h\"\n");
    write("base/heap.cpp", "#include \"base/clock.h\"\n");
    EXPECT_EQ(problems(), std::vector<std::string>{"circle: base/clock base/text base/heap base/clock"});
}

TEST_F(IncludeOrder, ACircleAcrossSubFoldersIsNamed) {
    append("platform/linux/tnc/link.cpp", "#include \"platform/linux/files.h\"\n");
    append("platform/linux/files.h", "#include \"platform/linux/tnc/link.h\"\n");
    EXPECT_EQ(problems(),
              std::vector<std::string>{"circle: platform/linux/files platform/linux/tnc/link platform/linux/files"});
}

} // namespace
