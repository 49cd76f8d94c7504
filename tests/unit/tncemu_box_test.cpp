// The emulated mailbox, driven over the emulated TNC as a station's box
// dialogue drives it on channel 10.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tncemu/box.h"
#include "tncemu/tnc.h"

namespace {

using tncemu::Box;

constexpr const char* password = "ABCDEFGHIJKLMNOP";
constexpr const char* prompt = "CZ0MER@CZ0BOX>";
constexpr const char* request = "\r\na ukonci pomoci NNNN nebo /EX\r\n";
// The password's 3rd, 7th, 1st, 12th and 5th characters among digits.
constexpr const char* right_answer = "4711cgale0815\r";

class BoxTest : public ::testing::Test {
protected:
    tncemu::Tnc tnc;
    Box box{tnc, "cz0box", password};

    void SetUp() override { box.set_challenge({3, 7, 1, 12, 5}); }

    std::string command(const std::string& text) {
        tnc.host_write("\x1b" + text + "\r");
        return tnc.host_read_all();
    }
    // Data on channel 10, then what the box sent, as the next selection of
    // the channel hands it over behind its two answer lines.
    std::string say(const std::string& data) {
        tnc.host_write(data);
        command("S2");
        std::string answer = command("S10");
        for (int line = 0; line < 2; ++line) answer.erase(0, answer.find('\n') + 1);
        return answer;
    }
    // Connects channel 10 as the user CZ0MER-2; returns the challenge.
    std::string connect() {
        command("S10");
        command("I CZ0MER-2");
        EXPECT_EQ(command("C CZ0BOX via CZ0NOD"), "* (10) CONNECTED to CZ0BOX via CZ0NOD *\r\n");
        return say("");
    }
};

TEST_F(BoxTest, LogsInTakesMailsAndLogsOut) {
    EXPECT_EQ(connect(), "CZ0BOX> 3 7 1 12 5\r\n");
    EXPECT_EQ(say(right_answer), prompt);
    EXPECT_EQ(say("s CZ1XXX ECHO CZ0MER\r"), request);
    EXPECT_EQ(say("K svatku\r<CZ0BOX #12 4.11. 9:05:07 (c)QV>\r"), "");
    EXPECT_EQ(say("NNNN\r"), prompt);
    EXPECT_EQ(say("s gate@example.org TEPLOTA CZ0MER\rsmtp: a@b.cz\rNNNN\r"), request + std::string(prompt));
    EXPECT_EQ(say("Q\r"), "\r\n73\r\n* (10) DISCONNECTED fm CZ0BOX *\r\n");

    ASSERT_EQ(box.mails().size(), 2u);
    EXPECT_EQ(box.mails()[0].send_line, "s CZ1XXX ECHO CZ0MER");
    EXPECT_EQ(box.mails()[0].body, "K svatku\r<CZ0BOX #12 4.11. 9:05:07 (c)QV>\r");
    EXPECT_EQ(box.mails()[1].body, "smtp: a@b.cz\r");
    EXPECT_EQ(box.logins(), 1);
    EXPECT_EQ(box.logouts(), 1);
    EXPECT_FALSE(box.is_connected());
}

TEST_F(BoxTest, MailsGoToFilesOfTheirOwnBesideThoseOfEarlierRuns) {
    char dir_template[] = "/tmp/tncemu-box-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::FILE* earlier = std::fopen((dir + "/mail-0001.txt").c_str(), "w");
    std::fputs("earlier\n", earlier);
    std::fclose(earlier);
    box.on_mail(tncemu::mail_directory(dir));
    connect();
    say(right_answer);
    say("s CZ1XXX ECHO CZ0MER\rline 1\rline 2\rNNNN\r");
    const auto text = [&](const char* name) {
        std::string out;
        if (std::FILE* f = std::fopen((dir + name).c_str(), "r")) {
            for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
            std::fclose(f);
        }
        return out;
    };
    EXPECT_EQ(text("/mail-0001.txt"), "earlier\n");
    EXPECT_EQ(text("/mail-0002.txt"), "s CZ1XXX ECHO CZ0MER\nline 1\nline 2\n");
    std::filesystem::remove_all(dir);
}

TEST_F(BoxTest, RandomChallengesStayWithinThePassword) {
    Box other(tnc, "CZ0BBB", "SHORT-PASSWORD");
    for (int round = 0; round < 50; ++round) {
        command("S9");
        command("C CZ0BBB");
        tnc.host_write("x\r"); // a wrong answer ends the link
        command("S2");
        const std::string answer = command("S9");
        const size_t at = answer.find("CZ0BBB> ");
        ASSERT_NE(at, std::string::npos) << answer;
        int p[5] = {};
        ASSERT_EQ(std::sscanf(answer.c_str() + at + 8, "%d %d %d %d %d", &p[0], &p[1], &p[2], &p[3], &p[4]), 5);
        for (int v : p) EXPECT_TRUE(v >= 1 && v <= 14) << v;
    }
    EXPECT_EQ(other.wrong_answers(), 50);
}

TEST_F(BoxTest, FailsOnRequestInEachWayTheDialogueHandles) {
    const std::string lost = "* (10) DISCONNECTED fm CZ0BOX *\r\n";
    struct Case {
        const char* what;
        Box::Faults faults;
        const char* answer;
        std::string after_answer, after_first_send, after_first_end;
    } cases[] = {
        {"wrong password", {}, "4711CGALX0815\r", "Chybne heslo\r\n" + lost, "", ""},
        {"no prompt after login", {.no_prompt_after_login = true}, right_answer, "", "", ""},
        {"mail refused",
         {.refuse_mail = 1},
         right_answer,
         prompt,
         "\r\n" + std::string(prompt),
         "\r\n?\r\n" + std::string(prompt) + "\r\n?\r\n" + prompt},
        {"link lost at a mail", {.drop_link_at_mail = 1}, right_answer, prompt, lost, ""},
        {"no prompt after a mail", {.no_prompt_after_mail = 1}, right_answer, prompt, request, ""},
        {"the second mail fails", {.drop_link_at_mail = 2}, right_answer, prompt, request, prompt},
    };
    for (const Case& c : cases) {
        box.set_faults(c.faults);
        EXPECT_EQ(connect(), "CZ0BOX> 3 7 1 12 5\r\n") << c.what;
        EXPECT_EQ(say(c.answer), c.after_answer) << c.what;
        EXPECT_EQ(say("s CZ1XXX ECHO CZ0MER\r"), c.after_first_send) << c.what;
        EXPECT_EQ(say("body\rNNNN\r"), c.after_first_end) << c.what;
        command("D");
    }
    EXPECT_EQ(box.logouts(), 0);

    box.set_faults({.ignore_logout = true});
    connect();
    say(right_answer);
    EXPECT_EQ(say("Q\r"), "");
    EXPECT_TRUE(box.is_connected());
    EXPECT_EQ(say("s CZ1XXX ECHO CZ0MER\r"), "");
    EXPECT_EQ(box.logouts(), 1);
    command("D");

    box.set_faults({.no_challenge = true});
    EXPECT_EQ(connect(), "");
    EXPECT_TRUE(box.is_connected());
}

} // namespace
