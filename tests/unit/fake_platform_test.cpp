// The test back end itself: the hang guard, its clock, keys, console and
// what reset() gives back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace {

class FakePlatform : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

void poll_empty(int times) {
    for (int i = 0; i < times; ++i) ASSERT_FALSE(pf_tnc_rx_waiting());
}

TEST_F(FakePlatform, HangGuardFailsAStationWaitingForInputThatNeverComes) {
    fake::set_hang_limit(50);
    poll_empty(50);
    EXPECT_THROW(pf_tnc_rx_waiting(), fake::TncHang);

    // Each sign of progress lets the station poll the whole limit again.
    const std::pair<const char*, std::function<void()>> progress[] = {
        {"host write", [] { pf_tnc_write('x'); }},
        {"clock moved", [] { fake::advance_seconds(1); }},
        {"clock set", [] { fake::set_clock(2026, 1, 5, 11, 0, 0); }},
        {"delay", [] { pf_delay_ms(10); }},
        {"main-loop pass", [] { pf_idle(); }},
    };
    for (const auto& [what, step] : progress) {
        SCOPED_TRACE(what);
        poll_empty(40);
        step();
        poll_empty(50);
        step();
    }
    // Waiting no time at all is no progress.
    poll_empty(40);
    pf_delay_ms(0);
    poll_empty(10);
    EXPECT_THROW(pf_tnc_rx_waiting(), fake::TncHang);
}

TEST_F(FakePlatform, ClockStandsStillUntilTheTestOrADelayMovesIt) {
    const auto now = [] {
        PfDate d;
        PfTime t;
        pf_get_date(&d);
        pf_get_time(&t);
        char text[40];
        std::snprintf(text, sizeof text, "%d.%d.%d/%d %02d:%02d:%02d.%02d", d.day, d.month, d.year, d.weekday, t.hour,
                      t.minute, t.second, t.hundredths);
        return std::string(text);
    };
    EXPECT_EQ(now(), "5.1.2026/1 10:00:00.00");
    poll_empty(100);
    pf_idle();
    EXPECT_EQ(now(), "5.1.2026/1 10:00:00.00");
    fake::advance_seconds(14 * 3600);
    EXPECT_EQ(now(), "6.1.2026/2 00:00:00.00");
    pf_delay_ms(1500);
    EXPECT_EQ(now(), "6.1.2026/2 00:00:01.50");

    fake::set_clock(2024, 2, 29, 23, 59, 59);
    EXPECT_EQ(now(), "29.2.2024/4 23:59:59.00");
    EXPECT_FALSE(pf_set_date(PfDate{30, 2, 2024, 0}));
    EXPECT_FALSE(pf_set_time(PfTime{24, 0, 0, 0}));
    EXPECT_TRUE(pf_set_time(PfTime{8, 30, 0, 0}));
    fake::advance_seconds(61);
    EXPECT_EQ(now(), "29.2.2024/4 08:31:01.00");
    EXPECT_THROW(fake::set_clock(2026, 2, 30, 10, 0, 0), std::invalid_argument);

    // Polls that find the TNC silent take their time once told to.
    fake::set_poll_time_ms(250);
    poll_empty(6);
    EXPECT_EQ(now(), "29.2.2024/4 08:31:02.50");
}

TEST_F(FakePlatform, KeysComeInTheOrderPressed) {
    EXPECT_FALSE(pf_key_waiting());
    fake::press_key('s');
    fake::press_alt_x();
    std::vector<int> read;
    while (pf_key_waiting() && read.size() < 10) read.push_back(pf_read_key());
    EXPECT_EQ(read, (std::vector<int>{'s', 0, 45}));
    EXPECT_THROW(pf_read_key(), std::logic_error); // the BIOS would wait for ever
    EXPECT_THROW(fake::press_key(256), std::invalid_argument);
}

TEST_F(FakePlatform, ConsoleKeepsWhatWasWrittenAndCountsClears) {
    pf_console_write("ab", 2);
    pf_console_clear();
    pf_console_write("\xdb\0c", 3);
    EXPECT_EQ(fake::console(), std::string("ab\xdb\0c", 5));
    EXPECT_EQ(fake::console_clears(), 1u);
    EXPECT_EQ(fake::take_console(), std::string("ab\xdb\0c", 5));
    EXPECT_EQ(fake::console(), "");
}

TEST_F(FakePlatform, ResetGivesTheStartStateBack) {
    const std::string old_c = fake::drive_dir('C');
    std::ofstream(old_c + "/LEFT.TXT") << "left over";
    fake::drive_dir('A');
    fake::set_free_memory(5000);
    void* held = pf_alloc(100);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(fake::held_memory(), 108u);
    EXPECT_EQ(pf_free_memory(), 5000u - 108u);
    const int open = pf_file_open("C:\\LEFT.TXT", PfOpenMode::read_text);
    EXPECT_GE(open, 0);
    fake::set_driver_present(false);
    fake::set_poll_time_ms(1000);
    fake::request_stop();
    fake::press_key('k');
    pf_idle();
    pf_tnc_write('x');
    EXPECT_THROW(pf_restart(), fake::Restart);

    fake::reset();
    EXPECT_FALSE(std::filesystem::exists(old_c + "/LEFT.TXT"));
    EXPECT_TRUE(std::filesystem::is_empty(fake::drive_dir('C')));
    EXPECT_EQ(pf_file_open("A:\\X.TXT", PfOpenMode::write_text), -1); // A: is no longer mapped
    EXPECT_FALSE(pf_file_close(open));
    EXPECT_EQ(pf_free_memory(), 60000u);
    pf_free(held); // a block from before the reset may still be freed; it no longer counts
    EXPECT_EQ(pf_free_memory(), 60000u);
    EXPECT_TRUE(pf_tnc_present());
    EXPECT_FALSE(pf_stop_requested());
    EXPECT_FALSE(pf_key_waiting());
    EXPECT_EQ(fake::idle_calls(), 0u);
    EXPECT_TRUE(fake::tnc().broadcasts().empty());
    PfTime before, after;
    pf_get_time(&before);
    poll_empty(3);
    pf_get_time(&after);
    EXPECT_EQ(after.second, before.second);
}

TEST_F(FakePlatform, DrivesMapIntoTheirTemporaryDirectories) {
    const std::string a = fake::drive_dir('a');
    EXPECT_EQ(a, fake::drive_dir('A'));
    ASSERT_TRUE(pf_make_directory("A:\\FLEXNET"));
    const int h = pf_file_open("A:\\FLEXNET\\X.TXT", PfOpenMode::write_text);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pf_file_write(h, "x\n", 2), 2);
    EXPECT_TRUE(pf_file_close(h));
    std::ifstream in(a + "/FLEXNET/X.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x\r\n");
    fake::remove_drive('A');
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(pf_file_open("A:\\FLEXNET\\X.TXT", PfOpenMode::read_text), -1);
    for (char no_letter : {'1', '@', '['}) EXPECT_THROW(fake::drive_dir(no_letter), std::invalid_argument);
}

} // namespace
