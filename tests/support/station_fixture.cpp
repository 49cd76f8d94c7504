#include "tests/support/station_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/station.h"
#include "platform/platform.h"
#include "tnc/channels.h"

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
    for (const std::string& prompt : {user_prompt, challenge_prompt, sysop_prompt}) {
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

std::string StationTest::reply(tncemu::ScriptedStation& s, const std::string& line, const std::string& prompt) {
    std::string out = command(s, line);
    if (out.size() >= prompt.size() && out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0)
        out.resize(out.size() - prompt.size());
    else
        ADD_FAILURE() << "no prompt " << testing::PrintToString(prompt) << " after " << line << ": " << out;
    return out;
}

void StationTest::dialogue(tncemu::ScriptedStation& s, const std::vector<Exchange>& exchanges,
                           const std::string& prompt) {
    for (const Exchange& e : exchanges) EXPECT_EQ(reply(s, e.line, prompt), e.reply) << e.line;
}

void grant_sysop(const tncemu::ScriptedStation& s) {
    tnc_set_privilege(static_cast<uint16_t>(s.channel()), Privilege::sysop);
}

void revoke_sysop(const tncemu::ScriptedStation& s) {
    tnc_set_privilege(static_cast<uint16_t>(s.channel()), Privilege::user);
}

void StationTest::next_minute() {
    PfTime t;
    pf_get_time(&t);
    fake::advance_seconds(60 - t.second);
    main_loop_pass();
}

int StationTest::shutdown() { return station_shutdown(); }

} // namespace station_test
