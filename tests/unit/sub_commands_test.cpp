// Picking a sub-word's row: the word or its short form exactly, in any case.
#include <gtest/gtest.h>

#include <string>

#include "commands/sub_commands.h"

namespace {

std::string ran; // which handler ran, and the text it was given

constexpr SubCommand rows[] = {
    {"zrus", "z", [](char* rest) { ran = "zrus[" + std::string(rest) + "]"; }},
    {"all", nullptr, [](char* rest) { ran = "all[" + std::string(rest) + "]"; }},
};

TEST(SubCommands, TheWordOrItsShortFormExactlyRunsTheRowWithTheTextBehindIt) {
    struct Case {
        const char* argument;
        bool matched;
        const char* ran;  // the handler and its text, when one ran
        const char* copy; // the command's copy
    } cases[] = {
        {"zrus 12", true, "zrus[ 12]", "zrus 12"},
        {"Z 12", true, "zrus[ 12]", "z 12"},
        {"ZRus", true, "zrus[]", "zrus"},
        {"ALL Echo Hi", true, "all[ Echo Hi]", "all Echo Hi"},
        {"zr 12", false, "", "zr 12"},             // no other abbreviation
        {"zrusit 12", false, "", "zrusit 12"},     // nor a longer word
        {"CZ1XXX Ahoj", false, "", "cz1xxx Ahoj"}, // only the first word is lower-cased
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        ran.clear();
        SubCommandText text;
        EXPECT_EQ(run_sub_command(rows, c.argument, text), c.matched) << c.argument;
        EXPECT_EQ(ran, c.ran) << c.argument;
        EXPECT_STREQ(text, c.copy) << c.argument;
    }
}

TEST(SubCommands, TheCopyIsCutToItsSize) {
    const std::string argument(400, 'a');
    SubCommandText text;
    EXPECT_FALSE(run_sub_command(rows, argument.c_str(), text));
    EXPECT_EQ(std::string(text), std::string(sub_command_text_size - 1, 'a'));
}

} // namespace
