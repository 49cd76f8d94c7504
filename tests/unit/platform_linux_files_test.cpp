// The Linux back end's file group: DOS paths inside drive directories, DOS
// text files, packed dates, attributes and the directory search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "meridan-files-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_dir();
        floppy_ = make_temp_dir();
        outside_ = make_temp_dir();
        std::string error;
        ASSERT_TRUE(linux_platform::files_init(root_, {{'a', floppy_}}, &error)) << error;
    }
    void TearDown() override {
        for (int h = 0; h < 100; ++h) pf_file_close(h);
        for (const std::string& dir : {root_, floppy_, outside_}) fs::remove_all(dir);
    }

    std::string host(const std::string& relative) const { return root_ + "/" + relative; }
    static void put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void put_c(const std::string& relative, const std::string& bytes) const { put(host(relative), bytes); }
    static std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Everything the station reads from the file, or "<missing>".
    static std::string read_dos(const char* dos_path, PfOpenMode mode = PfOpenMode::read_text) {
        const int h = pf_file_open(dos_path, mode);
        if (h < 0) return "<missing>";
        std::string out;
        char buf[7]; // small, so that reads cross the back end's buffering
        for (long n; (n = pf_file_read(h, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        EXPECT_TRUE(pf_file_eof(h));
        EXPECT_TRUE(pf_file_close(h));
        return out;
    }
    static bool write_dos(const char* dos_path, const std::string& bytes, PfOpenMode mode) {
        const int h = pf_file_open(dos_path, mode);
        if (h < 0) return false;
        const bool written = pf_file_write(h, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
        return pf_file_close(h) && written;
    }
    // All names a search returns (bounded, so a search that never ends fails).
    static std::set<std::string> find_all(const char* mask, uint8_t attributes) {
        std::set<std::string> names;
        PfFindData f;
        bool more = pf_find_first(mask, attributes, &f);
        for (int i = 0; more && i < 100; ++i, more = pf_find_next(&f)) names.insert(f.name);
        EXPECT_FALSE(more) << mask;
        EXPECT_EQ(f.search, -1) << mask;
        return names;
    }
    static bool hidden_bit_is_kept(const char* dos_path) {
        uint8_t a = 0;
        return pf_set_attributes(dos_path, PF_ATTR_HIDDEN) && pf_get_attributes(dos_path, &a) && a == PF_ATTR_HIDDEN;
    }

    std::string root_, floppy_, outside_;
};

TEST_F(DosFiles, PathsMapIntoTheDriveCaseInsensitively) {
    put_c("FlexNet/Meridan.Ini", "x");
    for (const char* path : {"C:\\FLEXNET\\MERIDAN.INI", "\\flexnet\\meridan.ini", "flexnet\\MERIDAN.ini",
                             "c:/FLEXNET/meridan.INI", "C:FLEXNET\\MERIDAN.INI", "C:\\..\\..\\FLEXNET\\.\\MERIDAN.INI",
                             "C:\\FLEXNET\\..\\FLEXNET\\\\MERIDAN.INI", "C:\\FLEXNET\\X\\..\\MERIDAN.INI"})
        EXPECT_EQ(read_dos(path), "x") << path;
    for (const char* path :
         {"C:\\FLEXNET\\MERIDAN.IN", "C:\\MERIDAN.INI", "C:\\FLEXNET\\MERIDAN.INI\\X", "A:\\FLEXNET\\MERIDAN.INI",
          "D:\\FLEXNET\\MERIDAN.INI", "1:\\FLEXNET\\MERIDAN.INI", "", "C:\\FLEXNET"})
        EXPECT_EQ(read_dos(path), "<missing>") << path;
}

TEST_F(DosFiles, UnmappedDriveBehavesAsMissing) {
    uint8_t a;
    PfFindData f;
    EXPECT_EQ(pf_file_open("D:\\X.TXT", PfOpenMode::write_text), -1);
    EXPECT_FALSE(pf_make_directory("D:\\X"));
    EXPECT_FALSE(pf_get_attributes("D:\\", &a));
    EXPECT_FALSE(pf_find_first("D:\\*.*", 0x37, &f));
    EXPECT_EQ(f.search, -1);
    // Drive A: is mapped: the same operations work there.
    EXPECT_TRUE(pf_make_directory("A:\\FLEXNET"));
    EXPECT_TRUE(write_dos("a:\\flexnet\\x.txt", "y\n", PfOpenMode::write_text));
    EXPECT_EQ(get(floppy_ + "/FLEXNET/x.txt"), "y\r\n");
}

TEST_F(DosFiles, HostPathsAreDosPathsOnTheCurrentDrive) {
    put_c("etc/passwd", "inside");
    EXPECT_EQ(read_dos("/etc/passwd"), "inside");
    EXPECT_EQ(read_dos("/../../etc/passwd"), "inside");
    EXPECT_EQ(read_dos("/etc/hostname"), "<missing>");
    const std::string escape = outside_ + "/escape.txt";
    EXPECT_FALSE(write_dos(escape.c_str(), "no", PfOpenMode::write_binary));
    EXPECT_FALSE(fs::exists(escape));
}

TEST_F(DosFiles, LinksAreFollowedOnlyInsideTheDrive) {
    put_c("FlexNet/Meridan.Ini", "x");
    put(outside_ + "/secret", "outside");
    fs::create_directory_symlink(outside_, host("out"));
    fs::create_symlink(outside_ + "/secret", host("evil.txt"));
    fs::create_directory_symlink(host("FlexNet"), host("in"));
    EXPECT_EQ(read_dos("C:\\IN\\MERIDAN.INI"), "x");
    EXPECT_EQ(read_dos("C:\\OUT\\SECRET"), "<missing>");
    EXPECT_EQ(read_dos("C:\\EVIL.TXT"), "<missing>");
    EXPECT_FALSE(write_dos("C:\\EVIL.TXT", "overwritten", PfOpenMode::write_binary));
    EXPECT_FALSE(write_dos("C:\\OUT\\NEW.TXT", "new", PfOpenMode::write_binary));
    EXPECT_FALSE(pf_file_delete("C:\\OUT\\SECRET"));
    EXPECT_EQ(get(outside_ + "/secret"), "outside");
    EXPECT_FALSE(fs::exists(outside_ + "/NEW.TXT"));
    EXPECT_EQ(find_all("C:\\*.*", 0x37), (std::set<std::string>{"FLEXNET", "IN"}));
}

TEST_F(DosFiles, NewNamesKeepTheirSpellingAndExistingOnesAreReused) {
    fs::create_directory(host("data"));
    EXPECT_TRUE(write_dos("C:\\DATA\\New.Txt", "1", PfOpenMode::write_binary));
    EXPECT_TRUE(write_dos("c:\\data\\NEW.TXT", "2", PfOpenMode::write_binary));
    EXPECT_EQ(std::distance(fs::directory_iterator(host("data")), fs::directory_iterator()), 1);
    EXPECT_EQ(get(host("data/New.Txt")), "2");

    EXPECT_TRUE(pf_make_directory("C:\\Logs"));
    EXPECT_TRUE(fs::is_directory(host("Logs")));
    EXPECT_FALSE(pf_make_directory("C:\\LOGS"));
    EXPECT_FALSE(pf_make_directory("C:\\NOPE\\DEEPER"));
    // Characters DOS refuses in names, an empty base, a second dot.
    for (const char* bad : {"C:\\A*.TXT", "C:\\A?.TXT", "C:\\A<B", "C:\\A|B", "C:\\A+B", "C:\\A B", "C:\\A;B",
                            "C:\\A=B", "C:\\A[1]", "C:\\A,B", "C:\\.TXT", "C:\\A.B.C", "C:\\A.T+T"}) {
        EXPECT_EQ(pf_file_open(bad, PfOpenMode::write_text), -1) << bad;
        EXPECT_FALSE(pf_make_directory(bad)) << bad;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2); // DATA and Logs
}

TEST_F(DosFiles, NewNamesAreCutTo8Dot3AsDosCutsThem) {
    const struct {
        const char* given;
        const char* on_host;
        const char* found;
    } cases[] = {
        {"C:\\MERIDAN.DATA", "MERIDAN.DAT", "MERIDAN.DAT"},
        {"C:\\LongerName.Text", "LongerNa.Tex", "LONGERNA.TEX"},
        {"C:\\LONGERNAME", "LONGERNA", "LONGERNA"},
        {"C:\\TRAILING.", "TRAILING", "TRAILING"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(write_dos(c.given, "1", PfOpenMode::write_binary));
        EXPECT_TRUE(write_dos(c.given, "2", PfOpenMode::write_binary)); // the cut name is found again
        EXPECT_EQ(find_all("C:\\*.*", 0), (std::set<std::string>{c.found}));
        EXPECT_EQ(get(host(c.on_host)), "2");
        EXPECT_EQ(read_dos(c.given, PfOpenMode::read_binary), "2");
        fs::remove(host(c.on_host));
    }

    EXPECT_TRUE(pf_make_directory("C:\\LongDirName"));
    EXPECT_FALSE(pf_make_directory("C:\\LONGDIRNAMES"));
    EXPECT_TRUE(write_dos("C:\\LONGDIRNAME\\FILENAME.TXT", "x", PfOpenMode::write_binary));
    EXPECT_EQ(get(host("LongDirN/FILENAME.TXT")), "x");
    EXPECT_EQ(find_all("C:\\*.*", PF_ATTR_DIRECTORY), (std::set<std::string>{"LONGDIRN"}));
}

TEST_F(DosFiles, TextFilesAreWrittenWithCrLf) {
    EXPECT_TRUE(write_dos("C:\\T.TXT", "a\nb\n\n", PfOpenMode::write_text));
    EXPECT_EQ(get(host("T.TXT")), "a\r\nb\r\n\r\n");
    EXPECT_TRUE(write_dos("C:\\T.TXT", "c\n", PfOpenMode::append_text));
    EXPECT_EQ(get(host("T.TXT")), "a\r\nb\r\n\r\nc\r\n");
    EXPECT_TRUE(write_dos("C:\\T.TXT", "new\n", PfOpenMode::write_text));
    EXPECT_EQ(get(host("T.TXT")), "new\r\n");
    EXPECT_TRUE(write_dos("C:\\B.BIN", std::string("a\nb\r\x1A", 5), PfOpenMode::write_binary));
    EXPECT_EQ(get(host("B.BIN")), std::string("a\nb\r\x1A", 5));
    // Longer than any buffer: every line end still doubled, nothing lost.
    std::string lines, expected;
    for (int i = 0; i < 3000; ++i) {
        lines += std::to_string(i) + "\n";
        expected += std::to_string(i) + "\r\n";
    }
    EXPECT_TRUE(write_dos("C:\\LONG.TXT", lines, PfOpenMode::write_text));
    EXPECT_EQ(get(host("LONG.TXT")), expected);
    EXPECT_EQ(read_dos("C:\\LONG.TXT"), lines);
}

TEST_F(DosFiles, TextFilesAreReadWithCrLfOrLfAndEndAtCtrlZ) {
    const struct {
        std::string on_disk, read;
    } cases[] = {
        {"a\r\nb\nc", "a\nb\nc"},
        {"x\ry", "x\ry"}, // a lone CR stays
        {"a\r\r\n", "a\r\n"},
        {"end\r", "end\r"},
        {std::string("one\x1Atwo\r\n", 9), "one"},
        {std::string("\r\x1A", 2), "\r"},
        {"", ""},
    };
    for (const auto& c : cases) {
        put_c("IN.TXT", c.on_disk);
        EXPECT_EQ(read_dos("C:\\IN.TXT"), c.read) << c.on_disk;
    }
    put_c("IN.BIN", std::string("a\r\n\x1A b", 6));
    EXPECT_EQ(read_dos("C:\\IN.BIN", PfOpenMode::read_binary), std::string("a\r\n\x1A b", 6));
}

TEST_F(DosFiles, EndOfFileIsSetOnlyWhenAReadMetTheEnd) {
    put_c("AB.TXT",
          "ab\x1A"
          "cd");
    const int h = pf_file_open("C:\\AB.TXT", PfOpenMode::read_text);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pf_file_getc(h), 'a');
    EXPECT_EQ(pf_file_getc(h), 'b');
    EXPECT_FALSE(pf_file_eof(h));
    EXPECT_EQ(pf_file_getc(h), -1);
    EXPECT_TRUE(pf_file_eof(h));
    char buf[4];
    EXPECT_EQ(pf_file_read(h, buf, sizeof buf), 0); // the bytes behind Ctrl-Z stay unread
    EXPECT_EQ(pf_file_getc(h), -1);
    EXPECT_TRUE(pf_file_close(h));
    EXPECT_FALSE(pf_file_close(h));
    EXPECT_EQ(pf_file_getc(h), -1);
}

TEST_F(DosFiles, OpenFilesAreAFixedNumberOfHandles) {
    put_c("F.TXT", "f");
    std::vector<int> open;
    for (int h; (h = pf_file_open("C:\\F.TXT", PfOpenMode::read_text)) >= 0 && open.size() < 100;) open.push_back(h);
    EXPECT_EQ(open.size(), 20u);
    EXPECT_TRUE(pf_file_close(open.back()));
    EXPECT_GE(pf_file_open("C:\\F.TXT", PfOpenMode::read_text), 0);
}

TEST_F(DosFiles, FileDateAndTimeArePackedAsDos) {
    put_c("D.TXT", "d");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {local_moment(2026, 1, 5, 10, 20, 31), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("D.TXT").c_str(), times, 0), 0);
    uint16_t date = 0, time = 0;
    int h = pf_file_open("C:\\D.TXT", PfOpenMode::read_text);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(pf_file_get_ftime(h, &date, &time));
    EXPECT_EQ(date, 23589); // (2026 - 1980) << 9 | 1 << 5 | 5
    EXPECT_EQ(time, 21135); // 10 << 11 | 20 << 5 | 31 / 2
    EXPECT_TRUE(pf_file_close(h));

    PfFindData f;
    ASSERT_TRUE(pf_find_first("C:\\D.TXT", 0, &f));
    EXPECT_EQ(f.dos_date, 23589);
    EXPECT_EQ(f.dos_time, 21135);
    EXPECT_EQ(f.size, 1u);
    EXPECT_FALSE(pf_find_next(&f));

    // Set by handle, then written and closed: the set stamp survives.
    h = pf_file_open("C:\\D.TXT", PfOpenMode::append_text);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(pf_file_set_ftime(h, 10143, 49021)); // 1999-12-31 23:59:58
    EXPECT_EQ(pf_file_write(h, "more\n", 5), 5);
    EXPECT_TRUE(pf_file_close(h));
    struct stat st;
    ASSERT_EQ(stat(host("D.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, local_moment(1999, 12, 31, 23, 59, 58));

    h = pf_file_open("C:\\D.TXT", PfOpenMode::read_binary);
    ASSERT_GE(h, 0);
    const struct {
        uint16_t date, time;
    } refused[] = {
        {static_cast<uint16_t>(46 << 9 | 13 << 5 | 1), 0}, // month 13
        {static_cast<uint16_t>(46 << 9 | 2 << 5 | 29), 0}, // 29 February 2026
        {static_cast<uint16_t>(46 << 9 | 1 << 5 | 0), 0},  // day 0
        {23589, static_cast<uint16_t>(24 << 11)},          // hour 24
        {23589, static_cast<uint16_t>(60 << 5)},           // minute 60
        {23589, 30},                                       // second 60
    };
    for (const auto& r : refused) EXPECT_FALSE(pf_file_set_ftime(h, r.date, r.time)) << r.date << " " << r.time;
    EXPECT_TRUE(pf_file_close(h));
}

TEST_F(DosFiles, ReadOnlyFilesCannotBeWrittenDeletedOrReplaced) {
    put_c("RO.TXT", "keep");
    put_c("OTHER.TXT", "other");
    ASSERT_TRUE(pf_set_attributes("C:\\ro.txt", PF_ATTR_READONLY));
    struct stat st;
    ASSERT_EQ(stat(host("RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    uint8_t a = 0;
    EXPECT_TRUE(pf_get_attributes("C:\\RO.TXT", &a));
    EXPECT_TRUE(a & PF_ATTR_READONLY);

    // Refused by the platform itself, also when the host would allow it (root).
    for (PfOpenMode mode : {PfOpenMode::write_text, PfOpenMode::append_text, PfOpenMode::write_binary})
        EXPECT_EQ(pf_file_open("C:\\RO.TXT", mode), -1);
    EXPECT_FALSE(pf_file_delete("C:\\RO.TXT"));
    EXPECT_FALSE(pf_file_rename("C:\\OTHER.TXT", "C:\\RO.TXT"));
    EXPECT_EQ(get(host("RO.TXT")), "keep");
    EXPECT_EQ(read_dos("C:\\RO.TXT"), "keep");

    ASSERT_TRUE(pf_set_attributes("C:\\RO.TXT", 0));
    EXPECT_TRUE(pf_file_rename("C:\\OTHER.TXT", "C:\\RO.TXT"));
    EXPECT_EQ(get(host("RO.TXT")), "other");
    EXPECT_TRUE(pf_file_delete("C:\\RO.TXT"));
    EXPECT_FALSE(fs::exists(host("RO.TXT")));
}

TEST_F(DosFiles, OtherAttributeBitsAreKeptWhereTheFileSystemCan) {
    put_c("H.TXT", "h");
    fs::create_directory(host("SUB"));
    uint8_t a = 0;
    EXPECT_TRUE(pf_get_attributes("C:\\H.TXT", &a));
    EXPECT_EQ(a, PF_ATTR_ARCHIVE);
    EXPECT_TRUE(pf_get_attributes("C:\\SUB", &a));
    EXPECT_EQ(a, PF_ATTR_DIRECTORY);
    EXPECT_FALSE(pf_set_attributes("C:\\H.TXT", PF_ATTR_DIRECTORY));
    EXPECT_FALSE(pf_set_attributes("C:\\H.TXT", PF_ATTR_VOLUME));
    EXPECT_FALSE(pf_set_attributes("C:\\NONE.TXT", 0));
    if (!hidden_bit_is_kept("C:\\H.TXT")) GTEST_SKIP() << "no user extended attributes here";
    for (uint8_t bits : {uint8_t{0}, PF_ATTR_SYSTEM, uint8_t(PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_ARCHIVE),
                         uint8_t(PF_ATTR_READONLY | PF_ATTR_HIDDEN)}) {
        EXPECT_TRUE(pf_set_attributes("C:\\H.TXT", bits));
        EXPECT_TRUE(pf_get_attributes("C:\\H.TXT", &a));
        EXPECT_EQ(a, bits);
    }
    EXPECT_TRUE(pf_set_attributes("C:\\H.TXT", PF_ATTR_HIDDEN));
    EXPECT_TRUE(write_dos("C:\\H.TXT", "written", PfOpenMode::append_text));
    EXPECT_TRUE(pf_get_attributes("C:\\H.TXT", &a));
    EXPECT_EQ(a, PF_ATTR_HIDDEN | PF_ATTR_ARCHIVE); // writing marks the file again
}

TEST_F(DosFiles, FindMatchesDosMasksAndAttributes) {
    for (const char* name : {"a.fpr", "FLEXNET.FPR", "readme", "notes.txt", "longername.txt", "x.fprx", "two.dots.txt"})
        put_c(std::string("D/") + name, "12345");
    fs::create_directory(host("D/sub"));
    const struct {
        const char* mask;
        uint8_t attributes;
        std::set<std::string> names;
    } cases[] = {
        {"C:\\D\\*.FPR", 0, {"A.FPR", "FLEXNET.FPR"}},
        {"c:\\d\\*.fpr", 0, {"A.FPR", "FLEXNET.FPR"}},
        {"C:\\D\\*.*", 0, {"A.FPR", "FLEXNET.FPR", "README", "NOTES.TXT"}},
        {"C:\\D\\*.*", PF_ATTR_DIRECTORY, {"A.FPR", "FLEXNET.FPR", "README", "NOTES.TXT", "SUB"}},
        {"C:\\D\\*", PF_ATTR_DIRECTORY, {"README", "SUB"}},
        {"C:\\D\\?.FPR", 0, {"A.FPR"}},
        {"C:\\D\\FLEX*.*", 0, {"FLEXNET.FPR"}},
        {"C:\\D\\F*X.FPR", 0, {"FLEXNET.FPR"}}, // behind '*' nothing counts
        {"C:\\D\\*.T?T", 0, {"NOTES.TXT"}},
        {"C:\\D\\README", 0, {"README"}},
        {"C:\\D\\SUB", 0, {}},
        {"C:\\D\\NOTHING.*", 0x37, {}},
        {"C:\\NODIR\\*.*", 0x37, {}},
        {"C:\\D\\", 0x37, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_all(c.mask, c.attributes), c.names) << c.mask;

    PfFindData f;
    ASSERT_TRUE(pf_find_first("C:\\D\\NOTES.TXT", 0, &f));
    EXPECT_STREQ(f.name, "NOTES.TXT");
    EXPECT_EQ(f.size, 5u);
    EXPECT_EQ(f.attributes, PF_ATTR_ARCHIVE);
    EXPECT_GE(f.search, 0);
    EXPECT_FALSE(pf_find_next(&f));
    EXPECT_EQ(f.search, -1);
    EXPECT_FALSE(pf_find_next(&f));

    ASSERT_TRUE(pf_set_attributes("C:\\D\\README", PF_ATTR_READONLY));
    EXPECT_EQ(find_all("C:\\D\\README", 0), (std::set<std::string>{"README"}));
    if (!hidden_bit_is_kept("C:\\D\\A.FPR")) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(pf_set_attributes("C:\\D\\NOTES.TXT", PF_ATTR_SYSTEM));
    EXPECT_EQ(find_all("C:\\D\\*.*", 0), (std::set<std::string>{"FLEXNET.FPR", "README"}));
    EXPECT_EQ(find_all("C:\\D\\*.*", PF_ATTR_HIDDEN), (std::set<std::string>{"A.FPR", "FLEXNET.FPR", "README"}));
    EXPECT_EQ(find_all("C:\\D\\*.*", PF_ATTR_HIDDEN | PF_ATTR_SYSTEM),
              (std::set<std::string>{"A.FPR", "FLEXNET.FPR", "README", "NOTES.TXT"}));
}

TEST_F(DosFiles, AbandonedSearchesGiveWayOldestFirst) {
    put_c("D/ONE", "1");
    put_c("D/TWO", "2");
    PfFindData f;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(pf_find_first("C:\\D\\*", 0, &f)) << i;
    const int stale = f.search;
    EXPECT_EQ(find_all("C:\\D\\*", 0), (std::set<std::string>{"ONE", "TWO"}));

    // A search in progress outlives the seven started after it.
    PfFindData running;
    ASSERT_TRUE(pf_find_first("C:\\D\\*", 0, &running));
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(pf_find_first("C:\\D\\*", 0, &f));
    EXPECT_TRUE(pf_find_next(&running));
    EXPECT_FALSE(pf_find_next(&running));

    f.search = stale; // its slot was taken over since: the old id is dead
    EXPECT_FALSE(pf_find_next(&f));
}

TEST_F(DosFiles, RenameReplacesTheTargetOnTheSameDrive) {
    put_c("FLEXNET/meridan.dat", "old");
    put_c("FLEXNET/meridan.new", "new");
    EXPECT_TRUE(pf_file_rename("C:\\FLEXNET\\MERIDAN.NEW", "C:\\FLEXNET\\MERIDAN.DAT"));
    EXPECT_EQ(get(host("FLEXNET/meridan.dat")), "new");
    EXPECT_FALSE(fs::exists(host("FLEXNET/meridan.new")));
    EXPECT_EQ(std::distance(fs::directory_iterator(host("FLEXNET")), fs::directory_iterator()), 1);

    EXPECT_FALSE(pf_file_rename("C:\\FLEXNET\\MISSING", "C:\\FLEXNET\\X"));
    fs::create_directory(floppy_ + "/FLEXNET");
    EXPECT_FALSE(pf_file_rename("C:\\FLEXNET\\MERIDAN.DAT", "A:\\FLEXNET\\MERIDAN.DAT"));
    fs::create_directory(host("FLEXNET/DIR"));
    EXPECT_FALSE(pf_file_rename("C:\\FLEXNET\\MERIDAN.DAT", "C:\\FLEXNET\\DIR"));
    EXPECT_FALSE(pf_file_delete("C:\\FLEXNET\\DIR"));
    EXPECT_TRUE(pf_file_rename("C:\\FLEXNET\\MERIDAN.DAT", "C:\\KEPT.DAT"));
    EXPECT_EQ(get(host("KEPT.DAT")), "new");
    EXPECT_FALSE(pf_file_delete("C:\\FLEXNET\\MERIDAN.DAT"));
}

// The configuration kept outside the station directory: readable at its DOS
// path, whatever the drive holds there, and nothing else.
TEST_F(DosFiles, TheMappedConfigurationIsReadOnlyToTheStation) {
    const std::string config = outside_ + "/meridan.ini";
    put(config, "MyCall CZ0MER\n");
    put_c("FLEXNET/meridan.ini", "hidden");
    put_c("FLEXNET/OTHER.TXT", "other");
    std::string error;
    ASSERT_TRUE(linux_platform::config_file_init(config, &error)) << error;
    for (const char* path : {"C:\\FLEXNET\\MERIDAN.INI", "\\flexnet\\meridan.ini", "C:\\X\\..\\FLEXNET\\Meridan.Ini"})
        EXPECT_EQ(read_dos(path), "MyCall CZ0MER\n") << path;
    EXPECT_EQ(read_dos("A:\\FLEXNET\\MERIDAN.INI"), "<missing>");

    for (PfOpenMode mode : {PfOpenMode::write_text, PfOpenMode::append_text, PfOpenMode::write_binary})
        EXPECT_EQ(pf_file_open("C:\\FLEXNET\\MERIDAN.INI", mode), -1);
    EXPECT_FALSE(pf_file_delete("C:\\FLEXNET\\MERIDAN.INI"));
    EXPECT_FALSE(pf_file_rename("C:\\FLEXNET\\MERIDAN.INI", "C:\\MOVED.INI"));
    EXPECT_FALSE(pf_file_rename("C:\\FLEXNET\\OTHER.TXT", "C:\\FLEXNET\\MERIDAN.INI"));
    EXPECT_FALSE(pf_make_directory("C:\\FLEXNET\\MERIDAN.INI"));
    EXPECT_FALSE(pf_set_attributes("C:\\FLEXNET\\MERIDAN.INI", 0));
    uint8_t a = 0;
    EXPECT_TRUE(pf_get_attributes("C:\\FLEXNET\\MERIDAN.INI", &a));
    EXPECT_TRUE(a & PF_ATTR_READONLY);
    EXPECT_EQ(get(config), "MyCall CZ0MER\n");
    struct stat st;
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(get(host("FLEXNET/OTHER.TXT")), "other");
    EXPECT_FALSE(fs::exists(host("MOVED.INI")));

    // The next set-up drops it; what is no file is refused.
    ASSERT_TRUE(linux_platform::files_init(root_, {}, &error)) << error;
    EXPECT_EQ(read_dos("C:\\FLEXNET\\MERIDAN.INI"), "hidden");
    EXPECT_FALSE(linux_platform::config_file_init(outside_, &error));
    EXPECT_FALSE(linux_platform::config_file_init(outside_ + "/missing.ini", &error));
    EXPECT_NE(error.find("missing.ini"), std::string::npos);
}

TEST(FilesInit, RefusesWhatIsNoDirectoryAndLettersGivenTwice) {
    const std::string dir = make_temp_dir();
    std::string error;
    EXPECT_FALSE(linux_platform::files_init(dir + "/missing", {}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(linux_platform::files_init(dir, {{'A', dir}, {'a', dir}}, &error));
    EXPECT_FALSE(linux_platform::files_init(dir, {{'C', dir}}, &error));
    EXPECT_FALSE(linux_platform::files_init(dir, {{'1', dir}}, &error));
    EXPECT_TRUE(linux_platform::files_init(dir, {{'A', dir}, {'b', dir}}, &error)) << error;
    fs::remove_all(dir);
}

} // namespace
