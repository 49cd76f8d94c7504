// The data file: what a save writes, what a load takes back, and how a
// damaged file or a failed save leaves the station.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/data_file.h"
#include "core/station.h"
#include "mail/box.h"
#include "mail/greetings.h"
#include "platform/platform.h"
#include "services/temperature.h"
#include "tests/support/station_fixture.h"
#include "tnc/tnc_io.h"

namespace {

using station_test::read_drive_file;
using station_test::write_drive_file;

const char data_file[] = "FLEXNET/meridan.dat";
const char dos_data_file[] = "\\FLEXNET\\meridan.dat";
const char dos_new_file[] = "\\FLEXNET\\MERIDAN.NEW";
const std::string opening = "- otviram datovy soubor \\FLEXNET\\meridan.dat\n";

// Lines joined with CR LF, as the station writes its text files.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const std::vector<std::string> example_lines = {
    "12630 10:12 8952 3:51",
    "0 0 2 54 12",
    "6:30 17 600",
    "91",
    "4.11. 9.5.",
    "CZ1XXX",
    "83",
    "19 30",
    "CZ1XXX",
    "",
    "Zacinaji zpravy v TV",
    "58",
    "24 12 18 5 9",
    "CZ1XXX",
    "CZ1YYY",
    "Vecer tu nejsem",
    "123",
    "",
};
const std::string example_address = "91: 4 11 9 5 | CZ1XXX";
const std::string example_alarm = "83: 19 30 | CZ1XXX |  | Zacinaji zpravy v TV";
const std::string example_talk = "58: 24 12 18 5 9 | CZ1XXX | CZ1YYY | Vecer tu nejsem";

// The day's extremes of the example header "12630 10:12 8952 3:51": the file
// keeps their counts and times.
void expect_extremes_of_the_example() {
    EXPECT_EQ(temp_max.count, 12630);
    EXPECT_EQ(temp_max.hour, 10);
    EXPECT_EQ(temp_max.minute, 12);
    EXPECT_EQ(temp_min.count, 8952);
    EXPECT_EQ(temp_min.hour, 3);
    EXPECT_EQ(temp_min.minute, 51);
}

// The records that reading hands on, each as "tag: numbers | strings".
std::vector<std::string> taken;

int count_numbers(uint16_t tag) {
    switch (tag) {
    case 91: return 4;
    case 139:
    case 83: return 2;
    case 58: return 5;
    default: return 0;
    }
}
int count_strings(uint16_t tag) { return tag == 91 ? 1 : (tag == 139 || tag == 214) ? 2 : 3; }

void take(const DataRecord& r) {
    std::string text = std::to_string(r.tag) + ":";
    for (int i = 0; i < count_numbers(r.tag); ++i) text += " " + std::to_string(r.numbers[i]);
    for (int i = 0; i < count_strings(r.tag); ++i) text += std::string(" | ") + r.strings[i];
    taken.push_back(text);
}

// Two box paths and two gateways: every path and gateway index can be chosen.
std::string two_paths_two_gates_ini() {
    return station_test::default_ini() +
           "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Password BOXPASSWORD12\n"
           "Conn2Box CZ0BX2\nConn2Password BOXPASSWORD34\nGate1 GATE1\nGate2 GATE2\n";
}

class DataFile : public station_test::StationTest {
protected:
    // The records of the file as reading hands them on.
    std::vector<std::string> records_of(const std::string& bytes) {
        write_drive_file(data_file, bytes);
        taken.clear();
        const int handle = pf_file_open(dos_data_file, PfOpenMode::read_text);
        EXPECT_GE(handle, 0);
        if (handle >= 0) {
            data_read_file(handle, take);
            pf_file_close(handle);
        }
        return taken;
    }
    static bool new_file_exists() {
        uint8_t attributes = 0;
        return pf_get_attributes(dos_new_file, &attributes);
    }
};

TEST_F(DataFile, WithoutAFileTheStationStartsWithItsInitialValues) {
    ASSERT_EQ(start(), 0);
    EXPECT_NE(fake::console().find(opening), std::string::npos);
    EXPECT_EQ(temp_max.count, 0);
    EXPECT_EQ(temp_min.count, 0);
    EXPECT_EQ(box_path_index, 0);
    EXPECT_EQ(gate_index, 0);
    EXPECT_EQ(box_tries_per_path, 2);
    EXPECT_EQ(box_attempt_seconds, 54);
    EXPECT_EQ(box_retry_delay, 12);
    EXPECT_EQ(greeting_hour, 6);
    EXPECT_EQ(greeting_minute, 30);
    EXPECT_EQ(next_free_id, 0);
    EXPECT_EQ(minutes_since_start, 0u);
    EXPECT_EQ(read_drive_file(data_file), "");
}

TEST_F(DataFile, HeaderValuesSurviveARestart) {
    station_test::write_ini(two_paths_two_gates_ini());
    ASSERT_EQ(start(), 0);
    temp_max = {10, 12, 0, 12630};
    temp_min = {3, 51, 0, 8952};
    box_path_index = 1;
    gate_index = 1;
    box_tries_per_path = 3;
    box_attempt_seconds = 40;
    box_retry_delay = 7;
    greeting_hour = 7;
    greeting_minute = 5;
    next_free_id = 500;
    minutes_since_start = 4000000000u;
    EXPECT_EQ(shutdown(), 0); // an orderly end saves

    EXPECT_EQ(read_drive_file(data_file),
              dos_lines({"12630 10:12 8952 3:51", "1 1 3 40 7", "7:5 500 4000000000", "123", ""}));
    EXPECT_FALSE(new_file_exists());

    station_reset();
    ASSERT_EQ(start(), 0);
    expect_extremes_of_the_example();
    EXPECT_EQ(box_path_index, 1);
    EXPECT_EQ(gate_index, 1);
    EXPECT_EQ(box_tries_per_path, 3);
    EXPECT_EQ(box_attempt_seconds, 40);
    EXPECT_EQ(box_retry_delay, 7);
    EXPECT_EQ(greeting_hour, 7);
    EXPECT_EQ(greeting_minute, 5);
    EXPECT_EQ(next_free_id, 500);
    EXPECT_EQ(minutes_since_start, 4000000000u);
}

// The box values load as the "box" command would set them: a value outside
// its range loads as its start value, so that no stored value stops the
// attempts or holds a wait; a save then writes what was loaded.
TEST_F(DataFile, BoxValuesOutOfTheCommandsRangesLoadAsTheirStartValues) {
    struct Case {
        const char* line;
        int16_t path, gate, tries, seconds, delay;
    } cases[] = {
        {"1 1 39 1 2", 1, 1, 39, 1, 2},
        {"0 0 1 54 119", 0, 0, 1, 54, 119},
        {"2 2 0 55 1", 0, 0, 2, 54, 12},
        {"-1 -1 40 0 120", 0, 0, 2, 54, 12},
        {"40000 1 65537 100 -30", 0, 1, 2, 54, 12},
    };
    station_test::write_ini(two_paths_two_gates_ini());
    for (const Case& c : cases) {
        station_reset();
        write_drive_file(data_file, dos_lines({"0 0:0 0 0:0", c.line, "6:30 1 2", "123"}));
        ASSERT_EQ(start(), 0) << c.line;
        EXPECT_EQ(box_path_index, c.path) << c.line;
        EXPECT_EQ(gate_index, c.gate) << c.line;
        EXPECT_EQ(box_tries_per_path, c.tries) << c.line;
        EXPECT_EQ(box_attempt_seconds, c.seconds) << c.line;
        EXPECT_EQ(box_retry_delay, c.delay) << c.line;
        EXPECT_EQ(data_save(), 0);
        char written[80];
        std::snprintf(written, sizeof written, "\r\n%d %d %d %d %d\r\n", c.path, c.gate, c.tries, c.seconds, c.delay);
        EXPECT_NE(read_drive_file(data_file).find(written), std::string::npos) << c.line;
    }
    // Without a box path or gateway configured, none can be chosen.
    station_test::write_ini(station_test::default_ini());
    station_reset();
    write_drive_file(data_file, dos_lines({"0 0:0 0 0:0", "1 1 3 40 7", "6:30 1 2", "123"}));
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(box_path_index, 0);
    EXPECT_EQ(gate_index, 0);
    EXPECT_EQ(box_tries_per_path, 3);
}

TEST_F(DataFile, LoadsTheExampleFileUpToItsEndMark) {
    write_drive_file(data_file, dos_lines(example_lines) + dos_lines({"58", "1 1 1 1 1", "A", "B", "after the end"}));
    tncemu::ScriptedStation& user = connect("CZ1XXX");
    ASSERT_EQ(start(), 0);
    expect_extremes_of_the_example();
    EXPECT_EQ(box_tries_per_path, 2);
    EXPECT_EQ(box_attempt_seconds, 54);
    EXPECT_EQ(box_retry_delay, 12);
    EXPECT_EQ(greeting_hour, 6);
    EXPECT_EQ(greeting_minute, 30);
    EXPECT_EQ(next_free_id, 18); // the talk message took 18
    EXPECT_EQ(minutes_since_start, 600u);
    // Output is muted only while loading.
    EXPECT_EQ(output_muted, 0);
    EXPECT_EQ(command(user, "echo here"), "here\r\r->\r");

    EXPECT_EQ(records_of(dos_lines(example_lines) + dos_lines({"58", "1 1 1 1 1", "A", "B", "after"})),
              (std::vector<std::string>{example_address, example_alarm, example_talk}));
}

TEST_F(DataFile, ReadingRulesForRecords) {
    static const char binary_garbage[] = "91\r\n\x01\xff\x7f\r\n\0\0\0";
    const std::string header = dos_lines({"0 0:0 0 0:0", "0 0 2 54 12", "6:30 0 0"});
    struct Case {
        const char* what;
        std::string records;
        std::vector<std::string> expected;
    } cases[] = {
        {"a tag 99 ends the loading",
         dos_lines({"91", "4.11. 9.5.", "CZ1XXX", "99", "58", "24 12 18 5 9", "A", "B", "C"}),
         {example_address}},
        {"a tag line that is no number ends the loading",
         dos_lines({"91", "4.11. 9.5.", "CZ1XXX", "x91", "91", "1.1. 1.1.", "CZ2"}),
         {example_address}},
        {"records in another order",
         dos_lines(
             {"58", "24 12 18 5 9", "CZ1XXX", "CZ1YYY", "Vecer tu nejsem", "91", "4.11. 9.5.", "CZ1XXX", "123", ""}),
         {example_talk, example_address}},
        {"no end mark",
         dos_lines({"91", "4.11. 9.5.", "CZ1XXX", "214", "CZ1XXX", "svatek"}),
         {example_address, "214: | CZ1XXX | svatek"}},
        {"a record cut short after its tag", dos_lines({"91", "4.11. 9.5.", "CZ1XXX", "83"}), {example_address}},
        {"a record cut short in its strings",
         dos_lines({"91", "4.11. 9.5.", "CZ1XXX", "83", "19 30", "CZ1XXX", ""}),
         {example_address}},
        {"a last line without its line end still counts",
         dos_lines({"214", "CZ1XXX"}) + "svatek",
         {"214: | CZ1XXX | svatek"}},
        {"a damaged number line costs its own record only",
         dos_lines({"139", "x 30", "CZ1XXX", "svatek", "139", "19 30", "CZ1XXX", "svatek", "123", ""}),
         {"139: 19 30 | CZ1XXX | svatek"}},
        {"white space and empty lines before number lines",
         dos_lines({"", "  91", "", "   4.11. 9.5.", "", "  CZ1XXX"}),
         {"91: 4 11 9 5 | CZ1XXX"}},
        {"string lines are taken whole",
         dos_lines({"139", "6 0", "CZ1XXX", "   svatek  ", "83", "7 15", "CZ2", "", ""}),
         {"139: 6 0 | CZ1XXX |    svatek  ", "83: 7 15 | CZ2 |  | "}},
        {"line ends of LF alone", "91\n4.11. 9.5.\nCZ1XXX\n123\n\n", {example_address}},
        {"an overlong string line is cut and the next line read in place",
         dos_lines({"214", "CZ1XXX", std::string(600, 'x'), "214", "CZ2", "sv"}),
         {"214: | CZ1XXX | " + std::string(255, 'x'), "214: | CZ2 | sv"}},
        {"binary garbage", std::string(binary_garbage, sizeof binary_garbage - 1), {}},
        {"a call line read as empty (a NUL at its start) costs its own record only",
         dos_lines({"83", "19 30"}) + std::string(1, '\0') + "CZ1XXX\r\n\r\ntext\r\n" +
             dos_lines({"58", "24 12 18 5 9", "CZ1XXX", "CZ1YYY", "Vecer tu nejsem"}),
         {example_talk}},
    };
    for (const Case& c : cases) EXPECT_EQ(records_of(header + c.records), c.expected) << c.what;
}

TEST_F(DataFile, HeaderValuesThatDoNotReadKeepTheirValues) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        uint16_t max_count;
        uint8_t max_hour;
        uint16_t tries, retry_delay;
        int16_t greeting_hour;
        uint16_t next_id;
    } cases[] = {
        {"garbage line 1", {"garbage", "1 2 3 4 5", "7:15 9 10"}, 0, 0, 3, 5, 7, 9},
        {"values read up to the first that does not", {"100 5:x", "0 0 9", "8:"}, 100, 5, 9, 12, 8, 0},
        {"8-bit fields keep their low 8 bits", {"70000 300:2 5 6:7", "0 0 2 54 12", "6:30 0 0"}, 4464, 44, 2, 12, 6, 0},
        {"an empty file", {}, 0, 0, 2, 12, 6, 0},
    };
    for (const Case& c : cases) {
        station_reset();
        write_drive_file(data_file, dos_lines(c.lines));
        data_load();
        EXPECT_EQ(temp_max.count, c.max_count) << c.what;
        EXPECT_EQ(temp_max.hour, c.max_hour) << c.what;
        EXPECT_EQ(box_tries_per_path, c.tries) << c.what;
        EXPECT_EQ(box_retry_delay, c.retry_delay) << c.what;
        EXPECT_EQ(greeting_hour, c.greeting_hour) << c.what;
        EXPECT_EQ(next_free_id, c.next_id) << c.what;
        EXPECT_EQ(output_muted, 0) << c.what;
    }
}

TEST_F(DataFile, AFailedSaveLeavesTheOldFileWhole) {
    const std::string old_bytes = dos_lines(example_lines);
    struct Case {
        const char* what;
        void (*obstruct)();
        bool new_name_taken; // by the obstruction itself
    } cases[] = {
        {"read-only data file", [] { ASSERT_TRUE(pf_set_attributes(dos_data_file, PF_ATTR_READONLY)); }, false},
        {"the new file cannot be created", [] { ASSERT_TRUE(pf_make_directory(dos_new_file)); }, true},
    };
    for (const Case& c : cases) {
        fake::reset();
        station_reset();
        write_drive_file(data_file, old_bytes);
        c.obstruct();
        next_free_id = 321;
        EXPECT_EQ(data_save(), 255) << c.what;
        EXPECT_EQ(read_drive_file(data_file), old_bytes) << c.what;
        EXPECT_EQ(new_file_exists(), c.new_name_taken) << c.what;
    }
}

// Each step of a save that a disk can refuse: the save reports 255, the old
// file stays as it was, no half-written new file is left, and the next save
// goes through.
TEST_F(DataFile, EachRefusedStepOfASaveLeavesTheOldFileWhole) {
    const std::string old_bytes = dos_lines(example_lines);
    struct Case {
        const char* what;
        fake::FileOp op;
        int nth;
    } cases[] = {
        {"first write", fake::FileOp::write, 1}, {"a later write", fake::FileOp::write, 3},
        {"commit", fake::FileOp::commit, 1},     {"close", fake::FileOp::close, 1},
        {"rename", fake::FileOp::rename, 1},
    };
    write_drive_file(data_file, old_bytes);
    ASSERT_EQ(start(), 0);
    for (const Case& c : cases) {
        write_drive_file(data_file, old_bytes);
        next_free_id = 321;
        fake::fail_file_op(c.op, c.nth);
        EXPECT_EQ(data_save(), 255) << c.what;
        EXPECT_EQ(read_drive_file(data_file), old_bytes) << c.what;
        EXPECT_FALSE(new_file_exists()) << c.what;
        EXPECT_EQ(data_save(), 0) << c.what;
        EXPECT_NE(read_drive_file(data_file).find("6:30 321 600\r\n"), std::string::npos) << c.what;
    }
}

// Files of this process cannot grow beyond a few bytes while it lives, as on
// a full disk: writes beyond the limit fail instead of raising SIGXFSZ.
class FullDisk {
public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(DataFile, ASaveThatCannotBeFinishedLeavesTheOldFileWhole) {
    const std::string old_bytes = dos_lines(example_lines);
    write_drive_file(data_file, old_bytes);
    ASSERT_EQ(start(), 0);
    next_free_id = 321;
    uint8_t result;
    {
        FullDisk full;
        result = data_save();
    }
    EXPECT_EQ(result, 255);
    EXPECT_EQ(read_drive_file(data_file), old_bytes);
    EXPECT_FALSE(new_file_exists());
    // With room again the next save goes through.
    EXPECT_EQ(data_save(), 0);
    EXPECT_NE(read_drive_file(data_file).find("6:30 321 600\r\n"), std::string::npos);
}

TEST_F(DataFile, ATornNewFileOfAnInterruptedSaveIsIgnoredAndReplaced) {
    write_drive_file(data_file, dos_lines(example_lines));
    write_drive_file("FLEXNET/MERIDAN.NEW", "99 99:99 1");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(temp_max.count, 12630);
    EXPECT_EQ(next_free_id, 18);
    next_free_id = 19;
    EXPECT_EQ(data_save(), 0);
    std::vector<std::string> saved = example_lines;
    saved[2] = "6:30 19 600";
    EXPECT_EQ(read_drive_file(data_file), dos_lines(saved));
    EXPECT_FALSE(new_file_exists());
}

} // namespace
