#include "tests/support/station_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/station.h"
#include "platform/platform.h"

namespace station_test {

std::string default_ini() {
    return "; test station\n"
           "MyCall CZ0MER\n"
           "MyPwd ABCDEFGHIJKLMNOP\n"
           "SecretCall CZ0SEC\n"
           "Node1Call CZ0NOD\n";
}

void write_drive_file(const std::string& relative, const std::string& bytes) {
    std::string path = fake::drive_dir('C');
    std::istringstream parts(relative);
    std::string part;
    std::vector<std::string> components;
    while (std::getline(parts, part, '/')) components.push_back(part);
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        path += "/" + components[i];
        ::mkdir(path.c_str(), 0755);
    }
    path += "/" + components.back();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void write_ini(const std::string& text) { write_drive_file("FLEXNET/meridan.ini", text); }

std::string read_drive_file(const std::string& relative) {
    std::ifstream in(fake::drive_dir('C') + "/" + relative, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void StationTest::SetUp() {
    fake::reset();
    station_reset();
    write_ini(default_ini());
}

// The stations leave (their destructors disconnect) while the TNC still exists.
void StationTest::TearDown() { stations_.clear(); }

int StationTest::start() { return station_startup(); }

void StationTest::passes(int n) {
    for (int i = 0; i < n; ++i) main_loop_pass();
}

tncemu::ScriptedStation& StationTest::connect(const std::string& link_text) {
    stations_.push_back(std::make_unique<tncemu::ScriptedStation>(fake::tnc(), link_text));
    tncemu::ScriptedStation& s = *stations_.back();
    EXPECT_TRUE(s.connect()) << link_text;
    return s;
}

tncemu::ScriptedStation& StationTest::start_with_user(const std::string& link_text) {
    tncemu::ScriptedStation& s = connect(link_text);
    EXPECT_EQ(start(), 0);
    s.take_output();
    return s;
}

namespace {
bool ends_with_prompt(const std::string& out) {
    for (const char* p : {"\r->\r", "\r?->\r", "\rS->\r"}) {
        const std::string prompt = p;
        if (out.size() >= prompt.size() && out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0)
            return true;
    }
    return false;
}
} // namespace

std::string StationTest::command(tncemu::ScriptedStation& s, const std::string& line) {
    s.take_output();
    s.send_line(line);
    std::string out;
    for (int i = 0; i < 20 && !ends_with_prompt(out); ++i) {
        main_loop_pass();
        out += s.take_output();
    }
    return out;
}

void StationTest::next_minute() {
    PfTime t;
    pf_get_time(&t);
    fake::advance_seconds(60 - t.second);
    main_loop_pass();
}

int StationTest::shutdown() { return station_shutdown(); }

} // namespace station_test
