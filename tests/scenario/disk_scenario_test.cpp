// The sysop's disk commands and the watched files, as the sysop sees them
// over the radio and as they land on the drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/data_file.h"
#include "core/station.h"
#include "platform/platform.h"
#include "services/disk.h"
#include "tests/support/station_fixture.h"
#include "tnc/channels.h"

namespace {

using namespace station_test;

namespace fs = std::filesystem;
using station_test::default_ini;
using station_test::write_drive_file;

const std::string bad_parameters = "Chybne parametry prikazu\r";

std::string host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void put_host_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

class Disk : public station_test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        c = fake::drive_dir('C');
        a = fake::drive_dir('A');
        fs::create_directories(a + "/FLEXNET");
        fs::create_directories(c + "/NET/SUB");
    }
    void start_as_sysop() {
        user = &start_with_user("CZ1SYS");
        grant_sysop(*user);
    }
    std::string sysop(const std::string& line) { return command(*user, line); }
    std::string c, a;
    tncemu::ScriptedStation* user = nullptr;
};

TEST_F(Disk, UsersAreRefusedAndNothingIsTouched) {
    write_drive_file("NET/A.FPR", "abc");
    user = &start_with_user("CZ1XXX");
    for (const char* line : {"okop C:\\NET\\A.FPR C:\\NET\\B.FPR", "okopirovani_souboru x y", "vyl C:\\NET\\*.*",
                             "zal C:\\NET\\NEW", "zaloz_adresar C:\\NET\\NEW"}) {
        EXPECT_EQ(command(*user, line), "Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r\r->\r")
            << line;
    }
    EXPECT_FALSE(fs::exists(c + "/NET/B.FPR"));
    EXPECT_FALSE(fs::exists(c + "/NET/NEW"));
}

TEST_F(Disk, MissingWordsAreBadParameters) {
    start_as_sysop();
    for (const char* line :
         {"okop", "okop ", "okop C:\\NET\\A.FPR", "okop C:\\NET\\A.FPR   ", "vyl", "vyl  ", "zal", "zal \t "}) {
        EXPECT_EQ(sysop(line), bad_parameters + sysop_prompt) << line;
    }
}

TEST_F(Disk, CopyKeepsContentDateTimeAndReadOnly) {
    std::string big;
    for (int i = 0; i < 7001; ++i) big += static_cast<char>(i * 7);
    write_drive_file("NET/BIG.BIN", big);
    write_drive_file("NET/EMPTY", "");
    // An old date, and read-only.
    const std::string big_host = c + "/NET/BIG.BIN";
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, big_host.c_str(), old, 0), 0);
    ASSERT_TRUE(pf_set_attributes("C:\\NET\\BIG.BIN", PF_ATTR_READONLY | PF_ATTR_ARCHIVE));
    start_as_sysop();

    fake::take_console();
    EXPECT_EQ(sysop("okop c:\\net\\big.bin a:\\flexnet\\copy.bin"), "Kopirovani souboru: 0\r" + sysop_prompt);
    EXPECT_NE(fake::take_console().find("\n - c:\\net\\big.bin kopirovan do a:\\flexnet\\copy.bin\n...\n"),
              std::string::npos)
        << "a dot for each block of 3000 bytes";
    const std::string copy = a + "/FLEXNET/copy.bin";
    EXPECT_EQ(host_file(copy), big);
    EXPECT_EQ(stat_of(copy).st_mtime, stat_of(big_host).st_mtime);
    uint8_t attributes = 0;
    ASSERT_TRUE(pf_get_attributes("A:\\FLEXNET\\COPY.BIN", &attributes));
    EXPECT_TRUE(attributes & PF_ATTR_READONLY);
    // A read-only destination is not replaced.
    write_drive_file("NET/OTHER", "other");
    EXPECT_EQ(sysop("okop C:\\NET\\OTHER A:\\FLEXNET\\COPY.BIN"), "Kopirovani souboru: 2\r" + sysop_prompt);
    EXPECT_EQ(host_file(copy), big);

    EXPECT_EQ(sysop("okop C:\\NET\\EMPTY A:\\FLEXNET\\EMPTY"), "Kopirovani souboru: 0\r" + sysop_prompt);
    EXPECT_TRUE(fs::exists(a + "/FLEXNET/EMPTY"));
    EXPECT_EQ(fs::file_size(a + "/FLEXNET/EMPTY"), 0u);
    EXPECT_NE(fake::take_console().find("kopirovan do A:\\FLEXNET\\EMPTY\n.\n"), std::string::npos)
        << "one dot for an empty file";
}

// The hidden, system and archive bits live in user extended attributes;
// where the file system has none, there is nothing to keep.
bool attributes_kept_here(const char* dos_path) {
    uint8_t a = 0;
    return pf_set_attributes(dos_path, PF_ATTR_HIDDEN | PF_ATTR_SYSTEM) && pf_get_attributes(dos_path, &a) &&
           a == (PF_ATTR_HIDDEN | PF_ATTR_SYSTEM);
}

constexpr uint8_t attribute_sets[] = {
    0,
    PF_ATTR_HIDDEN,
    PF_ATTR_SYSTEM,
    PF_ATTR_ARCHIVE,
    PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_ARCHIVE,
    PF_ATTR_READONLY | PF_ATTR_HIDDEN | PF_ATTR_SYSTEM,
};

uint8_t attributes_of(const char* dos_path) {
    uint8_t a = 0xFF;
    EXPECT_TRUE(pf_get_attributes(dos_path, &a)) << dos_path;
    return a;
}

TEST_F(Disk, CopyKeepsEveryAttributeBit) {
    write_drive_file("NET/A.FPR", "abc");
    if (!attributes_kept_here("C:\\NET\\A.FPR")) GTEST_SKIP() << "no user extended attributes here";
    start_as_sysop();
    int n = 0;
    for (uint8_t bits : attribute_sets) {
        const std::string name = "COPY" + std::to_string(n++);
        ASSERT_TRUE(pf_set_attributes("C:\\NET\\A.FPR", bits));
        EXPECT_EQ(sysop("okop C:\\NET\\A.FPR A:\\FLEXNET\\" + name), "Kopirovani souboru: 0\r" + sysop_prompt);
        EXPECT_EQ(attributes_of(("A:\\FLEXNET\\" + name).c_str()), bits) << int{bits};
    }
}

TEST_F(Disk, FailedCopiesLeaveTheDestinationAsItWas) {
    write_drive_file("NET/A.FPR", std::string(5000, 'n'));
    put_host_file(a + "/FLEXNET/A.FPR", "old");
    start_as_sysop();
    struct Case {
        const char* line;
        int result;
    } cases[] = {
        {"okop C:\\NET\\MISSING A:\\FLEXNET\\A.FPR", 1},
        {"okop C:\\NET A:\\FLEXNET\\A.FPR", 1}, // a directory is no source
        {"okop C:\\NET\\A.FPR A:\\NODIR\\A.FPR", 2},
        {"okop C:\\NET\\A.FPR A:\\FLEXNET", 2}, // a directory is no destination
        {"okop C:\\NET\\A.FPR Q:\\A.FPR", 2},   // an unmapped drive
    };
    for (const Case& k : cases) {
        EXPECT_EQ(sysop(k.line), "Kopirovani souboru: " + std::to_string(k.result) + "\r" + sysop_prompt) << k.line;
    }
    // The disk fills up in the second block.
    fake::fail_file_op(fake::FileOp::write, 2);
    EXPECT_EQ(sysop("okop C:\\NET\\A.FPR A:\\FLEXNET\\A.FPR"), "Kopirovani souboru: 3\r" + sysop_prompt);
    EXPECT_EQ(host_file(a + "/FLEXNET/A.FPR"), "old");
    EXPECT_FALSE(fs::exists(a + "/NODIR"));
    EXPECT_EQ(std::distance(fs::directory_iterator(a + "/FLEXNET"), fs::directory_iterator{}), 1)
        << "no partial copy left behind";
}

TEST_F(Disk, ListingShowsDirectoriesThenFilesWithTheTotal) {
    write_drive_file("NET/A.FPR", std::string(1234, 'a'));
    write_drive_file("NET/FLEXNET.FPR", std::string(5678, 'f'));
    start_as_sysop();
    const std::string files_a = "       a.fpr 1234B\r flexnet.fpr 5678B\r";
    const std::string files_b = " flexnet.fpr 5678B\r       a.fpr 1234B\r";
    const std::string dirs = "     SUB\r(1 adresaru)\r\r";
    const std::string tail = "(2 souboru)\r\rCelkem: 6912B\r" + sysop_prompt;
    for (const char* mask : {"C:\\NET\\*.*", "\\net\\*.*"}) {
        const std::string out = sysop(std::string("vyl ") + mask);
        EXPECT_TRUE(out == dirs + files_a + tail || out == dirs + files_b + tail) << mask << "\n" << out;
    }
    const std::string fpr = sysop("vylistuj_adresar C:\\NET\\*.fpr");
    EXPECT_TRUE(fpr == files_a + tail || fpr == files_b + tail) << fpr;
    EXPECT_EQ(sysop("vyl C:\\NET\\S?B"), dirs + "Celkem: 0B\r" + sysop_prompt);
    EXPECT_EQ(sysop("vyl C:\\NET\\*.XYZ"), "Celkem: 0B\r" + sysop_prompt);
    EXPECT_EQ(sysop("vyl Q:\\*.*"), "Celkem: 0B\r" + sysop_prompt);
}

TEST_F(Disk, MakeDirectory) {
    start_as_sysop();
    EXPECT_EQ(sysop("zal C:\\NET\\NEW"), "Zalozeni adresare: 0\r" + sysop_prompt);
    EXPECT_TRUE(fs::is_directory(c + "/NET/NEW"));
    for (const char* line : {"zal C:\\NET\\NEW", "zal C:\\NOPE\\NEW", "zal Q:\\NEW"})
        EXPECT_EQ(sysop(line), "Zalozeni adresare: -1\r" + sysop_prompt) << line;
}

// Whatever the sysop types, the commands stay inside the drives' directories.
TEST_F(Disk, PathsNeverLeaveTheDrives) {
    const fs::path outside = fs::path(c).parent_path() / "outside";
    fs::create_directories(outside);
    put_host_file((outside / "secret.txt").string(), "secret");
    fs::create_symlink(outside, c + "/LINK");
    write_drive_file("NET/A.FPR", "abc");
    start_as_sysop();
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        {"okop ..\\outside\\secret.txt C:\\GOT", "Kopirovani souboru: 1\r"},
        {"okop ..\\..\\..\\..\\..\\..\\etc\\passwd C:\\GOT", "Kopirovani souboru: 1\r"},
        {"okop /etc/passwd C:\\GOT", "Kopirovani souboru: 1\r"},
        {"okop " + (outside / "secret.txt").string() + " C:\\GOT", "Kopirovani souboru: 1\r"},
        {"okop C:\\LINK\\secret.txt C:\\GOT", "Kopirovani souboru: 1\r"},
        {"okop C:\\NET\\A.FPR C:\\LINK\\planted.txt", "Kopirovani souboru: 2\r"},
        {"vyl C:\\LINK\\*.*", "Celkem: 0B\r"},
        {"vyl ..\\..\\outside\\*.*", "Celkem: 0B\r"},
        {"zal C:\\LINK\\made", "Zalozeni adresare: -1\r"},
        // ".." stops at the drive's root: these land inside C:.
        {"okop C:\\NET\\A.FPR ..\\..\\planted.txt", "Kopirovani souboru: 0\r"},
        {"zal ..\\..\\made", "Zalozeni adresare: 0\r"},
    };
    for (const Case& k : cases) EXPECT_EQ(sysop(k.line), k.answer + sysop_prompt) << k.line;
    EXPECT_FALSE(fs::exists(c + "/GOT"));
    EXPECT_EQ(host_file(c + "/planted.txt"), "abc");
    EXPECT_TRUE(fs::is_directory(c + "/made"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1) << "only secret.txt";
    EXPECT_FALSE(fs::exists(fs::path(c).parent_path() / "planted.txt"));
    EXPECT_FALSE(fs::exists(fs::path(c).parent_path() / "made"));
}

class Watching : public Disk {
protected:
    void SetUp() override {
        Disk::SetUp();
        station_test::write_ini(default_ini() + "HlidaniSouboru 1\n");
    }
    // Passes until each of the nine files has had its turn.
    void rotation() { passes(watched_file_count); }
    std::string backup(const std::string& name) { return host_file(a + "/FLEXNET/" + name); }
    static size_t copies(const std::string& console) {
        size_t n = 0;
        for (size_t at = console.find("kopirovan do"); at != std::string::npos;
             at = console.find("kopirovan do", at + 1))
            ++n;
        return n;
    }
};

TEST_F(Watching, AChangedFileIsCopiedOncePerChange) {
    write_drive_file("FLEXNET/A.FPR", "at start");
    user = &start_with_user("CZ1XXX");
    fake::take_console();
    rotation();
    EXPECT_FALSE(fs::exists(a + "/FLEXNET/A.FPR")) << "the state at start is the starting point";

    write_drive_file("FLEXNET/A.FPR", "changed once");
    rotation();
    EXPECT_EQ(backup("A.FPR"), "changed once");
    rotation();
    rotation();
    EXPECT_EQ(copies(fake::take_console()), 1u);

    write_drive_file("FLEXNET/A.FPR", "changed twice");
    rotation();
    EXPECT_EQ(backup("A.FPR"), "changed twice");
    EXPECT_EQ(copies(fake::take_console()), 1u);
}

// The start-up's clock tick looks at the second file; each pass then
// looks at the next one.
TEST_F(Watching, TheBackupKeepsEveryAttributeBit) {
    write_drive_file("FLEXNET/B.FPR", "b");
    if (!attributes_kept_here("C:\\FLEXNET\\B.FPR")) GTEST_SKIP() << "no user extended attributes here";
    user = &start_with_user("CZ1XXX");
    int n = 1;
    for (uint8_t bits : attribute_sets) {
        if (bits & PF_ATTR_READONLY) continue; // a read-only backup is not replaced
        // Each change has a new size: the clock stands still, so the time does not tell it.
        const std::string content(static_cast<size_t>(++n), 'b');
        write_drive_file("FLEXNET/B.FPR", content);
        ASSERT_TRUE(pf_set_attributes("C:\\FLEXNET\\B.FPR", bits));
        rotation();
        ASSERT_EQ(backup("B.FPR"), content);
        EXPECT_EQ(attributes_of("A:\\FLEXNET\\B.FPR"), bits) << int{bits};
    }
}

// A changed file is copied only after the 500 ms wait, each try again
// after it; a pass with nothing to copy does not wait.
TEST_F(Watching, ACopyWaitsHalfASecondFirst) {
    user = &start_with_user("CZ1XXX");
    rotation();
    const auto clock_ms = [] {
        PfTime t{};
        pf_get_time(&t);
        return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
    };
    const auto pass_ms = [&] {
        const int before = clock_ms();
        passes(1);
        return clock_ms() - before;
    };
    watch_index = 0; // the next pass looks at B.FPR
    EXPECT_EQ(pass_ms(), 0);
    write_drive_file("FLEXNET/C.FPR", "c");
    fs::remove_all(a + "/FLEXNET");
    EXPECT_EQ(pass_ms(), 500) << "a copy that fails waits too";
    fs::create_directories(a + "/FLEXNET");
    watch_index = 1;
    fake::take_console();
    EXPECT_EQ(pass_ms(), 500);
    EXPECT_EQ(copies(fake::take_console()), 1u);
    EXPECT_EQ(backup("C.FPR"), "c");
    watch_index = 1;
    EXPECT_EQ(pass_ms(), 0) << "copied: no change left";
}

TEST_F(Watching, RotationStartsAtTheSecondFileAndTakesOneFileAPass) {
    user = &start_with_user("CZ1XXX");
    EXPECT_EQ(watch_index, 1);
    for (const char* name : {"A.FPR", "B.FPR", "C.FPR"}) write_drive_file(std::string("FLEXNET/") + name, name);
    passes(1);
    EXPECT_EQ(backup("C.FPR"), "C.FPR");
    passes(6); // FLEXNET, H, I, L, S, MERIDAN.DAT
    EXPECT_FALSE(fs::exists(a + "/FLEXNET/A.FPR"));
    passes(1);
    EXPECT_EQ(backup("A.FPR"), "A.FPR");
    EXPECT_FALSE(fs::exists(a + "/FLEXNET/B.FPR"));
    passes(1);
    EXPECT_EQ(backup("B.FPR"), "B.FPR");
}

TEST_F(Watching, AMissingBackupDirectoryIsRetriedOnEachTurn) {
    fs::remove_all(a + "/FLEXNET");
    user = &start_with_user("CZ1XXX");
    write_drive_file("FLEXNET/B.FPR", "b");
    fake::take_console();
    rotation();
    rotation();
    EXPECT_EQ(copies(fake::take_console()), 0u);
    fs::create_directories(a + "/FLEXNET");
    rotation();
    EXPECT_EQ(backup("B.FPR"), "b");
}

// A backup drive that refuses a write (full) or the final rename: the old
// copy stays whole, users are still answered, and the copy is made at the
// file's next turn.
TEST_F(Watching, ARefusingBackupDriveKeepsTheOldCopyAndIsRetriedOnTheNextTurn) {
    user = &start_with_user("CZ1XXX");
    write_drive_file("FLEXNET/A.FPR", "first");
    rotation();
    ASSERT_EQ(backup("A.FPR"), "first");
    std::string kept = "first";
    for (const auto& [op, next] : {std::pair{fake::FileOp::write, "second, longer"}, {fake::FileOp::rename, "third"}}) {
        write_drive_file("FLEXNET/A.FPR", next);
        fake::fail_file_op(op);
        fake::take_console();
        rotation();
        EXPECT_EQ(copies(fake::take_console()), 1u) << "tried once in the rotation: " << next;
        EXPECT_EQ(backup("A.FPR"), kept) << next;
        EXPECT_EQ(command(*user, "echo still here"), "still here\r\r->\r") << next;
        rotation();
        EXPECT_EQ(backup("A.FPR"), next);
        kept = next;
    }
}

TEST_F(Watching, TheSavedDataFileReachesTheBackupWithinARotation) {
    user = &start_with_user("CZ1XXX");
    data_save();
    rotation();
    EXPECT_EQ(backup("MERIDAN.DAT"), station_test::read_drive_file("FLEXNET/meridan.dat"));
}

TEST_F(Watching, ShutdownSavesThenLooksAtTheNextFile) {
    user = &start_with_user("CZ1XXX");
    watch_index = 7; // the next turn is MERIDAN.DAT's
    EXPECT_EQ(shutdown(), 0);
    ASSERT_TRUE(fs::exists(a + "/FLEXNET/MERIDAN.DAT"));
    EXPECT_EQ(backup("MERIDAN.DAT"), station_test::read_drive_file("FLEXNET/meridan.dat"));
}

TEST_F(Disk, WithoutWatchingNothingIsCopied) {
    write_drive_file("FLEXNET/B.FPR", "b");
    user = &start_with_user("CZ1XXX");
    write_drive_file("FLEXNET/B.FPR", "b changed");
    passes(2 * watched_file_count);
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(a + "/FLEXNET"), fs::directory_iterator{}), 0);
}

} // namespace
