// Reading \FLEXNET\meridan.ini: accepted files, and the one message of each failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/config.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/station_fixture.h"

namespace {

const std::string opening = "- otviram konfiguracni soubor \\FLEXNET\\meridan.ini\n";
const std::string required = "MyCall CZ0MER\nMyPwd ABCDEFGHIJKL\nSecretCall CZ0SEC\n";

class Config : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        config_reset();
    }
    void TearDown() override { config_reset(); }

    // Reads the given file (none when nullopt); the result and the screen.
    uint8_t read(const std::optional<std::string>& ini) {
        config_reset();
        if (ini) station_test::write_ini(*ini);
        fake::take_console();
        const uint8_t result = read_config();
        screen = fake::take_console();
        return result;
    }
    std::string screen;
};

TEST_F(Config, EachFailureShowsItsMessageAndFails) {
    struct Case {
        const char* what;
        std::optional<std::string> ini;
        std::string message;
    } cases[] = {
        {"no file", std::nullopt, "- konfiguracni soubor nenalezen\n"},
        {"no space behind the key", "MyCall=CZ0MER\n", "- hodnota parametru \"MYCALL=CZ0MER\" v ini souboru chybi\n"},
        {"key alone", required + "Gate1\n", "- hodnota parametru \"GATE1\" v ini souboru chybi\n"},
        {"key and spaces", required + "Gate1   \n", "- hodnota parametru \"GATE1   \" v ini souboru chybi\n"},
        {"spaces only", "   \n" + required, "- hodnota parametru \"   \" v ini souboru chybi\n"},
        {"unknown key without value", "Foo\n", "- hodnota parametru \"FOO\" v ini souboru chybi\n"},
        {"TAB behind the key", "MyCall\tCZ0MER\n", "- neznamy parametr \"MYCALL\tCZ0MER\" v ini souboru\n"},
        {"unknown key", required + "Gate3 x.y\n", "- neznamy parametr \"GATE3 X.Y\" v ini souboru\n"},
        {"key longer than a known one", "MyCallX CZ0MER\n", "- neznamy parametr \"MYCALLX CZ0MER\" v ini souboru\n"},
        {"key not in the first column", " MyCall CZ0MER\n", "- neznamy parametr \" MYCALL CZ0MER\" v ini souboru\n"},
        {"text key twice", required + "secretcall cz0xxx\n",
         "- parametr \"SECRETCALL CZ0XXX\" je v ini souboru podruhe\n"},
        {"number key twice", required + "CidloCOM 3F8\nCidloCOM 2F8\n",
         "- parametr \"CIDLOCOM 2F8\" je v ini souboru podruhe\n"},
        // A repeated password line is quoted by its key, so the password stays off the screen.
        {"password twice", required + "MyPwd other-secret-x\n", "- parametr \"MYPWD\" je v ini souboru podruhe\n"},
        {"box password twice", required + "Conn1Password box-secret-1\nConn1Password box-secret-2\n",
         "- parametr \"CONN1PASSWORD\" je v ini souboru podruhe\n"},
        {"first failure ends the reading", required + "MyCall CZ0MER\nFoo bar\n",
         "- parametr \"MYCALL CZ0MER\" je v ini souboru podruhe\n"},
        {"MyPwd never compared", "MyCall CZ0MER\n", "- parametr \"MyPwd\" chybi\n"},
        {"MyPwd compared", "MyCall CZ0MER\nSecretCall CZ0SEC\n", "- parametr \"MYPWD\" chybi\n"},
        {"missing SecretCall", "MyCall CZ0MER\nMyPwd ABCDEFGHIJKL\n", "- parametr \"SecretCall\" chybi\n"},
        {"call sign of 10", "MyCall CZ0MERABCD\nMyPwd ABCDEFGHIJKL\nSecretCall CZ0SEC\n",
         "- chybna volacka \"MYCALL\"\n"},
        {"box call sign of 10", required + "Conn2Box ABCDEFGHIJ\n", "- chybna volacka \"CONN2BOX\"\n"},
        {"call signs before passwords", "MyCall CZ0MER\nMyPwd SHORT\nSecretCall CZ0SEC\nNode2Call ABCDEFGHIJ\n",
         "- chybna volacka \"NODE2CALL\"\n"},
        {"password of 11", "MyCall CZ0MER\nMyPwd ABCDEFGHIJK\nSecretCall CZ0SEC\n",
         "- heslo \"MYPWD\" musi mit alespon 12 znaku\n"},
        {"box password of 11", required + "Conn2Password ABCDEFGHIJK\n",
         "- heslo \"CONN2PASSWORD\" musi mit alespon 12 znaku\n"},
        // After the cases above upper-cased the key table, a fresh read quotes it as written again.
        {"comments only", "; station\n;MyCall CZ0MER\n\n", "- parametr \"MyCall\" chybi\n"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(read(c.ini), 0) << c.what;
        EXPECT_EQ(screen, opening + c.message) << c.what;
    }
}

TEST_F(Config, StoresTextValuesUpperCasedWithTheirTrailingSpaces) {
    ASSERT_EQ(read("mycall cz1xxx  \n"
                   "MyPwd secret-pass!\n"
                   "SECRETCALL    cz0sec\n"
                   "Conn1Path  cz0a  cz0b\n"
                   "Node1Call ABCDEFGHI\n"
                   "Conn1Password ABCDEFGHIJKL\n"),
              0)
        << screen;
    EXPECT_EQ(screen, opening);
    EXPECT_STREQ(MyCall, "CZ1XXX  ");
    EXPECT_STREQ(MyPwd, "SECRET-PASS!");
    EXPECT_STREQ(SecretCall, "CZ0SEC");
    EXPECT_STREQ(conn_path[0], "CZ0A  CZ0B");
    EXPECT_STREQ(Node1Call, "ABCDEFGHI");
    EXPECT_STREQ(conn_password[0], "ABCDEFGHIJKL");
    EXPECT_EQ(Node2Call, nullptr);
    EXPECT_EQ(gate[0], nullptr);
}

TEST_F(Config, ReadsDosLineEndsAndALastLineWithoutEnd) {
    ASSERT_EQ(read("MyCall CZ0MER\r\nMyPwd ABCDEFGHIJKL\r\n\r\nSecretCall CZ0SEC"), 0) << screen;
    EXPECT_STREQ(MyPwd, "ABCDEFGHIJKL");
    EXPECT_STREQ(SecretCall, "CZ0SEC");
}

TEST_F(Config, ReadsNumbersAsHexadecimal16Bit) {
    struct Case {
        std::string lines;
        int16_t cidlo, watching;
    } cases[] = {
        {"CidloCOM 0\nCidloCOM 2F8\n", 0x2F8, 0},     // a stored zero is no value yet
        {"CidloCOM zz\nCidloCOM 3f8\n", 0x3F8, 0},    // nor is a value that does not read
        {"CidloCOM FFFF\nHlidaniSouboru 1\n", -1, 1}, // negative: no sensor
        {"HlidaniSouboru 10\n", 0, 16},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(required + c.lines), 0) << c.lines << screen;
        EXPECT_EQ(CidloCOM, c.cidlo) << c.lines;
        EXPECT_EQ(HlidaniSouboru, c.watching) << c.lines;
    }
}

TEST_F(Config, DerivesBoxPathAndGatewayCounts) {
    const std::string path1 = "BoxUserCall CZ0USR\nConn1Box CZ0BOX\nConn1Password BOXPASSWORD1\n";
    const std::string path2 = "Conn2Box CZ0BX2\nConn2Password BOXPASSWORD2\n";
    struct Case {
        std::string lines;
        int paths, gates;
    } cases[] = {
        {"", 0, 0},
        {path1, 1, 0},
        {path1 + "Conn1Path CZ0NOD\n", 1, 0},
        {path1 + path2, 2, 0},
        {"BoxUserCall CZ0USR\n" + path2, 0, 0},
        {"BoxUserCall CZ0USR\nConn1Box CZ0BOX\n", 0, 0},
        {"Conn1Box CZ0BOX\nConn1Password BOXPASSWORD1\n", 0, 0},
        {"Gate1 gw.example\n", 0, 1},
        {"Gate1 gw.example\nGate2 gw2.example\n", 0, 2},
        {"Gate2 gw2.example\n", 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(required + c.lines), 0) << c.lines << screen;
        EXPECT_EQ(box_path_count, c.paths) << c.lines;
        EXPECT_EQ(gate_count, c.gates) << c.lines;
    }
}

TEST_F(Config, CutsAnOverlongLineAndReadsOnAfterIt) {
    const std::string overlong = "Gate1 " + std::string(5000, 'g') + "\n";
    ASSERT_EQ(read(overlong + required), 0) << screen.substr(0, 200);
    ASSERT_NE(gate[0], nullptr);
    EXPECT_EQ(std::string(gate[0]), std::string(config_line_size - 1 - 6, 'G'));
    EXPECT_STREQ(SecretCall, "CZ0SEC");
}

TEST_F(Config, ResetFreesTheValues) {
    ASSERT_EQ(read(required + "Gate1 gw.example\n"), 0) << screen;
    EXPECT_GT(fake::held_memory(), 0u);
    config_reset();
    EXPECT_EQ(fake::held_memory(), 0u);
    EXPECT_EQ(MyCall, nullptr);
    EXPECT_EQ(gate[0], nullptr);
}

} // namespace
