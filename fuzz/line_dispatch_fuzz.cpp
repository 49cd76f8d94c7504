// The input drives the running station as two radio users would, and then
// serves as TNC status lines for the channel parser.
//
// The input is a sequence of steps separated by the byte 0xFF; each step is
// a control byte followed by its payload:
//   bit 0     which of the two users acts
//   bits 1-2  main-loop passes after the step (0 to 3; with none, packets of
//             both users pile up and partial lines meet across channels)
//   bit 3     the clock moves on to the next minute before those passes
//   bits 4-6  what happens:
//             0, 1  the user sends the payload as one packet, as it is
//             2, 3  the user sends the payload as a line (CR LF added)
//             4     the user sends the payload and the characters that the
//                   pending sysop challenge expects, as a line
//             5     the user disconnects; a payload connects it again over
//                   the link its first byte picks
//             6     an end is requested, as by SIGTERM
//             7     the clock jumps to the next full hour
//   bit 7     not used
// A user that is not connected connects before it sends.
//
// The station must not crash, overrun or hang (the fake TNC driver throws
// fake::TncHang, which is left to abort), its answers must stay bounded, and
// every end it comes to must save the data file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/info_sysop.h"
#include "commands/planned_end.h"
#include "core/station.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "tnc/channels.h"
#include "tncemu/tnc.h"

namespace {

using fuzz::require;

constexpr char step_separator = '\xFF';

// The links a user can come over: direct, through nodes, and one whose path
// is longer than the station's record of it.
const char* const links[] = {
    "CZ1AAA-5 via CZ1NOD",
    "CZ1BBB",
    "CZ0SEC-1 via CZ0NOD CZ2NOD",
    ("CZ9LONGCA-15 via CZ1NODEAA-15 CZ2NODEBB-14 CZ3NODECC-13 CZ4NODEDD-12 CZ5NODEEE-11 CZ6NODEFF-10 "
     "CZ7NODEGG-9 CZ8NODEHH-8"),
};
constexpr size_t link_count = sizeof links / sizeof links[0];

// No line that the station sends is longer than the longest line it takes
// in (255 characters): its reply lines are built in buffers of that size.
constexpr size_t max_line = 255;
// The one exception: the calculator's variable listing is one line however
// many variables the users made; the bound on all answers holds for it.
constexpr std::string_view variable_listing = "Promenne, variables: ";
// One input line, one minute's duties or one connect is answered with at
// most this much (the longest help page with its sysop part and the prompt
// fit several times over).
constexpr size_t max_answer = 4096;

struct Step {
    uint8_t control;
    std::string_view payload;
};

std::vector<Step> steps_of(std::string_view input) {
    std::vector<Step> steps;
    while (!input.empty()) {
        const size_t end = std::min(input.find(step_separator), input.size());
        if (end > 0) steps.push_back({static_cast<uint8_t>(input[0]), input.substr(1, end - 1)});
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return steps;
}

class User {
public:
    explicit User(size_t link) { relink(link); }

    void send(std::string_view bytes) {
        if (!station_->is_connected()) connect();
        station_->send(bytes);
        lines_sent_ += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }

    void relink(size_t link) {
        station_ = std::make_unique<tncemu::ScriptedStation>(fake::tnc(), links[link % link_count]);
    }

    void disconnect() { station_->disconnect(); }

    // Everything the station sent this user so far, against the bounds.
    void check_answers(size_t events) {
        for (const char c : station_->take_output()) {
            ++received_;
            line_length_ = c == '\r' ? 0 : line_length_ + 1;
            if (line_length_ == 0)
                line_start_.clear();
            else if (line_start_.size() < variable_listing.size())
                line_start_ += c;
            require(line_length_ <= max_line || line_start_ == variable_listing,
                    "every line sent to a user is bounded");
        }
        require(received_ <= (lines_sent_ + connects_ + events + 1) * max_answer,
                "the answers to a user are bounded by what it sent");
    }

private:
    void connect() {
        if (station_->connect()) ++connects_;
    }

    std::unique_ptr<tncemu::ScriptedStation> station_;
    size_t lines_sent_ = 0;
    size_t connects_ = 0;
    size_t received_ = 0;
    size_t line_length_ = 0;
    std::string line_start_;
};

class Run {
public:
    Run() : users_{User(0), User(1)} {}

    // False once the station has ended.
    bool step(const Step& s) {
        User& user = users_[s.control & 1];
        switch ((s.control >> 4) & 7) {
        case 0: case 1: user.send(s.payload); break;
        case 2: case 3: user.send(std::string(s.payload) + "\r\n"); break;
        case 4: user.send(std::string(s.payload) + sysop_expected + "\r\n"); break;
        case 5:
            user.disconnect();
            if (!s.payload.empty()) user.relink(static_cast<uint8_t>(s.payload[0]));
            break;
        case 6: fake::request_stop(); break;
        case 7: advance_to(3600); break;
        }
        if (s.control & 8) advance_to(60);
        const int passes = (s.control >> 1) & 3;
        for (int i = 0; i < passes && minutes_to_end != 0; ++i) main_loop_pass();
        check_answers();
        return minutes_to_end != 0;
    }

    void end() {
        try {
            station_shutdown();
        } catch (const fake::Restart&) {
            require(exit_code == 200, "only exit code 200 restarts the machine");
        }
        require(!fuzz::read_file("\\FLEXNET\\meridan.dat").empty(), "every end saves the data file");
        check_answers();
    }

private:
    // Moves the clock to the next multiple of period seconds of the hour.
    void advance_to(long period) {
        PfTime t;
        pf_get_time(&t);
        const long into = (t.minute * 60L + t.second) % period;
        fake::advance_seconds(period - into);
        ++events_;
    }

    void check_answers() {
        for (User& u : users_) u.check_answers(events_);
    }

    std::array<User, 2> users_;
    size_t events_ = 1; // the start-up identification
};

// Parsing one channel's status line writes that channel's record only, and
// leaves each of its texts terminated inside its field (an overrun from one
// field into the next, or into the next channel, stays inside the array,
// where the address sanitizer does not look).
void check_status_line(uint16_t n, std::string_view text) {
    const std::string line(text); // NUL-terminated, cut at the first NUL inside
    ChannelInfo before[channel_count];
    std::memcpy(before, channel_info, sizeof before);
    channel_parse_status(n, line.c_str());
    for (uint16_t ch = 0; ch < channel_count; ++ch) {
        if (ch != n) require(std::memcmp(&before[ch], &channel_info[ch], sizeof before[ch]) == 0,
                             "a status line changes only its own channel's record");
    }
    const ChannelInfo& info = channel_info[n];
    require(std::memchr(info.call, '\0', sizeof info.call) != nullptr, "the call stays inside its field");
    require(std::memchr(info.ssid, '\0', sizeof info.ssid) != nullptr, "the SSID stays inside its field");
    require(std::memchr(info.path, '\0', sizeof info.path) != nullptr, "the path stays inside its field");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<Step> steps = steps_of(input);

    fuzz::fresh_station();
    fuzz::write_file("\\FLEXNET\\meridan.ini", fuzz::good_ini);
    require(station_startup() == 0, "the station starts with the fixed configuration");
    {
        Run run;
        bool running = true;
        for (size_t i = 0; i < steps.size() && running; ++i) running = run.step(steps[i]);
        run.end();
    }

    // The channel records as the run left them, rewritten by the payloads
    // and the whole input taken as status lines.
    for (const Step& s : steps) check_status_line(s.control % channel_count, s.payload);
    check_status_line(static_cast<uint16_t>(size % channel_count), input);
    return 0;
}
