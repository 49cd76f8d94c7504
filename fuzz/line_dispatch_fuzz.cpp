// The input drives the running station as two radio users would, and then
// serves as TNC status lines for the channel parser.
//
// The first byte chooses the configuration, the second the heap budget:
//   bits 0-1  node calls: 0 Node1Call; 1 none; 2, 3 Node1Call and Node2Call
//   bits 2-3  the temperature sensor: 0 none; CidloCOM 3F8 with a sensor
//             that 1 answers, 2 stays silent, 3 is unplugged (an empty bus)
//   bits 4-5  box paths: 0, 1, 2 (3 counts as 2)
//   bits 6-7  SMS gateways: 0, 1, 2 (3 counts as 2)
//   budget    0 the fake heap's 60000 bytes; n the tight 1000 + 40 n bytes
// When a byte 0xFE follows, what lies before it is the data file the
// station starts from (\FLEXNET\meridan.dat), without its CRs (a CR inside
// a stored text, which no received line can hold, would cut the line it is
// sent in; the data_load target takes the file as it is); with none it
// starts without.
// The rest is a sequence of steps separated by the byte 0xFF; each step is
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
//                   the link its first byte picks, and its second byte
//                   sets how the box fails on its next links: bits 0-1 the
//                   mail it refuses, bits 2-3 the mail at which the link is
//                   lost (1 to 3 counted on each link; 0 none)
//             6     an end is requested, as by SIGTERM
//             7     the clock jumps to the next full hour
//   bit 7     the clock jumps to the next midnight before those passes
// A user that is not connected connects before it sends. The first box
// path's box, CZ0BOX, takes the link and the mails (unless told to fail);
// the second's is never there. While the station waits inside a box
// attempt, each poll of the TNC with nothing waiting takes a second, so
// that the dialogue's waits run out as they would on the air.
//
// The station must not crash, overrun or hang (the fake TNC driver throws
// fake::TncHang, which is left to abort); each send and each line it sends
// must stay within its bound (fuzz/sent_lines.h), its answers too (to each
// user and on the broadcast channel), and every end it comes to must save
// the state the station has at that end: the lists it holds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_file.h"
#include "commands/info_sysop.h"
#include "commands/planned_end.h"
#include "core/station.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sent_lines.h"
#include "mail/address_book.h"
#include "mail/box.h"
#include "mail/events.h"
#include "mail/mail_queue.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "services/alarms.h"
#include "services/calc_evaluator.h"
#include "services/talk.h"
#include "tnc/channels.h"
#include "tncemu/box.h"
#include "tncemu/tnc.h"

namespace {

using fuzz::require;

constexpr char step_separator = '\xFF';
constexpr char data_file_end = '\xFE';
constexpr const char* data_path = "\\FLEXNET\\meridan.dat";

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

// One input line, one minute's duties or one connect is answered with at
// most this much (the longest help page with its sysop part and the prompt
// fit several times over), and a listing of records with its lines: up to
// two lines for each record the station holds (an address book entry and
// the mail queued for it, when a mail goes to all).
constexpr size_t max_answer = 4096;
constexpr size_t lines_per_record = 2;

template <typename T>
size_t count(const T* list) {
    size_t n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

size_t records_held() {
    return count(address_book) + count(mail_queue) + count(scheduled_events) + count(alarms) + count(talk_messages) +
           count(calc_variables);
}

constexpr uint16_t sensor_base = 0x3F8;
const std::string box_password = "BOXPASSWORD-ONE";

// The configuration the first input byte picks (see the top of the file).
std::string config_of(uint8_t choice) {
    std::string ini = "MyCall CZ0MER\nMyPwd ABCDEFGHIJKLMNOP\nSecretCall CZ0SEC\n";
    const int nodes = choice & 3;
    if (nodes != 1) ini += "Node1Call CZ0NOD\n";
    if (nodes >= 2) ini += "Node2Call CZ2NOD\n";
    if (((choice >> 2) & 3) != 0) ini += "CidloCOM 3F8\n";
    const int paths = std::min((choice >> 4) & 3, 2);
    if (paths >= 1)
        ini += "BoxUserCall CZ0MER\nConn1Box CZ0BOX\nConn1Path CZ0NOD\nConn1Password " + box_password + "\n";
    if (paths >= 2) ini += "Conn2Box CZ5BOX-2\nConn2Path CZ0NOD CZ5NOD\nConn2Password BOXPASSWORD-TWO\n";
    const int gates = std::min((choice >> 6) & 3, 2);
    if (gates >= 1) ini += "Gate1 GATE@EXAMPLE.ORG\n";
    if (gates >= 2) ini += "Gate2 SMS.EXAMPLE.NET\n";
    return ini;
}

void attach_sensor_of(uint8_t choice) {
    switch ((choice >> 2) & 3) {
    case 1:
        fake::attach_sensor(sensor_base);
        fake::set_sensor_count(0x1A2B);
        break;
    case 2:
        fake::attach_sensor(sensor_base);
        fake::set_sensor_answer(fake::SensorAnswer::silent);
        break;
    default: break; // no port, or a port with nothing on it
    }
}

constexpr uint32_t budget_of(uint8_t choice) { return choice == 0 ? 60000 : 1000 + 40u * choice; }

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

// What one listener (a user, or the broadcast channel) may receive: every
// line it sent, connect it made and clock move earns one answer of at most
// max_answer bytes. They are counted from the first step after the last
// main-loop pass, as the station answers them in the passes that follow;
// what one step's passes send must fit what was earned since then.
class AnswerBudget {
public:
    void earn(size_t causes) { causes_ += causes; }
    void spend(size_t bytes) { spent_ += bytes; }
    // At the end of a step; served when the station made passes in it.
    // records: the most records the station held during the step.
    void settle(bool served, size_t records) {
        const size_t per_cause = max_answer + records * lines_per_record * fuzz::longest_composed_line();
        require(spent_ <= (causes_ + 1) * per_cause,
                "the answer to one line, minute or connect is bounded by the records held (broadcasts included)");
        spent_ = 0;
        if (served) causes_ = 0;
    }

private:
    size_t causes_ = 1; // the start-up identification
    size_t spent_ = 0;
};

// The lines a packet ends: CR and LF both count, so a CR LF counts twice
// (an overcount only widens the bound).
size_t line_ends(std::string_view bytes) {
    return static_cast<size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; }));
}

class User {
public:
    explicit User(size_t link) { relink(link); }

    void send(std::string_view bytes) {
        if (!station_->is_connected()) connect();
        station_->send(bytes);
        budget_.earn(line_ends(bytes));
    }

    void relink(size_t link) {
        station_ = std::make_unique<tncemu::ScriptedStation>(fake::tnc(), links[link % link_count]);
    }

    void disconnect() { station_->disconnect(); }
    AnswerBudget& budget() { return budget_; }

    // What the station sent this user since the last look.
    void take_answers() { budget_.spend(station_->take_output().size()); }

private:
    void connect() {
        if (station_->connect()) budget_.earn(1);
    }

    std::unique_ptr<tncemu::ScriptedStation> station_;
    AnswerBudget budget_;
};

class Run {
public:
    explicit Run(tncemu::Box& box) : users_{User(0), User(1)}, box_(box) {}

    // A second passes for a station that waits for the box; a new minute
    // is a clock move that may be answered.
    void pass_second() {
        PfTime before;
        pf_get_time(&before);
        fake::advance_seconds(1);
        PfTime after;
        pf_get_time(&after);
        if (after.minute != before.minute) earn_clock_move();
    }

    // False once the station has ended.
    bool step(const Step& s) {
        most_records_ = records_held();
        User& user = users_[s.control & 1];
        switch ((s.control >> 4) & 7) {
        case 0:
        case 1: user.send(s.payload); break;
        case 2:
        case 3: user.send(std::string(s.payload) + "\r\n"); break;
        case 4: user.send(std::string(s.payload) + sysop_expected + "\r\n"); break;
        case 5:
            user.disconnect();
            if (!s.payload.empty()) user.relink(static_cast<uint8_t>(s.payload[0]));
            if (s.payload.size() >= 2) set_box_faults(static_cast<uint8_t>(s.payload[1]));
            break;
        case 6: fake::request_stop(); break;
        case 7: advance_to(3600); break;
        }
        if (s.control & 8) advance_to(60);
        if (s.control & 0x80) advance_to_midnight();
        // A user's line may make the station broadcast (the sysop's planned end).
        broadcasts_.earn(lines_earned_by(s));
        const int passes = (s.control >> 1) & 3;
        for (int i = 0; i < passes && minutes_to_end != 0; ++i) main_loop_pass();
        settle(passes > 0);
        return minutes_to_end != 0;
    }

    // The shutdown must save what a save just before it writes: the state
    // at the end. The file is removed first, so that a save made earlier
    // in the run (the sysop's, say) cannot stand in for it.
    void end() {
        require(data_save() == 0, "the state at the end can be saved");
        const std::string at_end = fuzz::read_file(data_path);
        require(pf_file_delete(data_path), "the data file can be removed");
        try {
            station_shutdown();
        } catch (const fake::Restart&) {
            require(exit_code == 200, "only exit code 200 restarts the machine");
        }
        require(fuzz::read_file(data_path) == at_end, "every end saves the state at the end");
        fuzz::check_saved_lists(at_end);
        settle(true);
    }

private:
    static size_t lines_earned_by(const Step& s) {
        const int kind = (s.control >> 4) & 7;
        return kind <= 4 ? line_ends(s.payload) + (kind >= 2 ? 1 : 0) : 0;
    }

    // Only the failures the box shows at once: a box that falls silent
    // would wait for a clock that moves only between steps here.
    void set_box_faults(uint8_t choice) {
        tncemu::Box::Faults faults;
        faults.refuse_mail = choice & 3;
        faults.drop_link_at_mail = (choice >> 2) & 3;
        box_.set_faults(faults);
    }

    // Moves the clock to the next multiple of period seconds of the hour.
    void advance_to(long period) {
        PfTime t;
        pf_get_time(&t);
        const long into = (t.minute * 60L + t.second) % period;
        advance(period - into);
    }

    void advance_to_midnight() {
        PfTime t;
        pf_get_time(&t);
        advance(86400L - (t.hour * 3600L + t.minute * 60L + t.second));
    }

    void advance(long seconds) {
        fake::advance_seconds(seconds);
        earn_clock_move();
    }

    void earn_clock_move() {
        for (User& u : users_) u.budget().earn(1);
        broadcasts_.earn(1);
    }

    void settle(bool served) {
        most_records_ = std::max(most_records_, records_held());
        for (User& u : users_) {
            u.take_answers();
            u.budget().settle(served, most_records_);
        }
        broadcasts_.spend(fake::tnc().take_broadcasts().size());
        broadcasts_.settle(served, most_records_);
    }

    std::array<User, 2> users_;
    tncemu::Box& box_;
    AnswerBudget broadcasts_;
    size_t most_records_ = 0;
};

Run* run_in_progress = nullptr;

void pass_time_in_box_waits() {
    if (box_state != BoxState::idle && run_in_progress != nullptr) run_in_progress->pass_second();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t config_choice = data[0];
    const uint32_t budget = budget_of(data[1]);
    std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t data_end = input.find(data_file_end);
    std::string data_file(input.substr(0, data_end == std::string_view::npos ? 0 : data_end));
    std::erase(data_file, '\r');
    if (data_end != std::string_view::npos) input.remove_prefix(data_end + 1);
    const std::vector<Step> steps = steps_of(input);

    fuzz::fresh_station();
    fake::set_free_memory(budget);
    attach_sensor_of(config_choice);
    fuzz::write_file("\\FLEXNET\\meridan.ini", config_of(config_choice));
    if (data_end != std::string_view::npos) fuzz::write_file(data_path, data_file);
    tncemu::Box box(fake::tnc(), "CZ0BOX", box_password);
    fuzz::watch_sent_lines();
    const int start = station_startup();
    if (start != 0) {
        fuzz::stop_watching_sent_lines();
        // Only a heap too small for the configuration's texts refuses it.
        require(start == 120 && data[1] != 0, "the station starts with every configuration of the set");
        return 0;
    }
    {
        Run run(box);
        run_in_progress = &run;
        fake::on_empty_poll(pass_time_in_box_waits);
        bool running = true;
        for (size_t i = 0; i < steps.size() && running; ++i) running = run.step(steps[i]);
        run.end();
        fake::on_empty_poll(nullptr);
        run_in_progress = nullptr;
    }
    fuzz::stop_watching_sent_lines();

    // The channel records as the run left them, rewritten by the payloads
    // and the whole input taken as status lines.
    for (const Step& s : steps) fuzz::check_status_line(s.control % channel_count, s.payload);
    fuzz::check_status_line(static_cast<uint16_t>(input.size() % channel_count), input);
    return 0;
}
