// The AGW frame codec, and tncemu's AGW side at the frame level: what an
// application sends and what it is told, as a soft TNC's AGW port tells it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tncemu/agw.h"
#include "tncemu/agw_frame.h"
#include "tncemu/tnc.h"

namespace {

using namespace std::string_literals;
namespace agw = tncemu::agw;

std::vector<agw::Frame> frames_of(const std::string& bytes) {
    agw::Reader reader;
    std::vector<agw::Frame> frames;
    reader.feed(bytes, &frames);
    return frames;
}

std::vector<agw::Frame> ask(tncemu::AgwSide& side, const agw::Frame& f) {
    side.write(agw::encode(f));
    return frames_of(side.read_all());
}

std::vector<agw::Frame> told(tncemu::AgwSide& side) { return frames_of(side.read_all()); }

// "kind from>to data", one line a frame.
std::string shown(const std::vector<agw::Frame>& frames) {
    std::string out;
    for (const agw::Frame& f : frames) out += std::string(1, f.kind) + " " + f.from + ">" + f.to + " " + f.data + "\n";
    return out;
}

agw::Frame app(char kind, const std::string& from = "", const std::string& to = "", const std::string& data = "") {
    return agw::Frame{0, kind, 0, from, to, data};
}

} // namespace

// The header as the protocol lays it out; a reader takes frames however the
// stream is cut, and passes over one too long, staying in step.
TEST(AgwFrame, HeaderLayoutAndAReaderThatStaysInStep) {
    const std::string bytes = agw::encode(agw::Frame{1, 'D', 0xF0, "CZ0MER", "CZ1ABC-15", "hi\r"});
    ASSERT_EQ(bytes.size(), 36u + 3);
    EXPECT_EQ(bytes.substr(0, 8), "\x01\0\0\0D\0\xF0\0"s);
    EXPECT_EQ(bytes.substr(8, 10), "CZ0MER\0\0\0\0"s);
    EXPECT_EQ(bytes.substr(18, 10), "CZ1ABC-15\0"s);
    EXPECT_EQ(bytes.substr(28, 8), "\x03\0\0\0\0\0\0\0"s);
    EXPECT_EQ(agw::encode(agw::Frame{0, 'X', 0, "CZ0MERLONGCALL", "", ""}).substr(8, 10), "CZ0MERLON\0"s)
        << "a call is cut to its field, NUL-terminated";

    std::string oversized = agw::encode(app('D', "A", "B"));
    oversized.replace(28, 4, agw::number(agw::max_data + 1));
    const std::string stream = bytes + oversized + std::string(agw::max_data + 1, 'x') + agw::encode(app('R'));
    for (size_t piece : {size_t{1}, size_t{7}, size_t{36}, stream.size()}) {
        agw::Reader reader;
        std::vector<agw::Frame> frames;
        for (size_t at = 0; at < stream.size(); at += piece)
            reader.feed(std::string_view(stream).substr(at, piece), &frames);
        ASSERT_EQ(frames.size(), 2u) << piece;
        EXPECT_EQ(frames[0].to, "CZ1ABC-15");
        EXPECT_EQ(frames[0].data, "hi\r");
        EXPECT_EQ(frames[0].pid, 0xF0);
        EXPECT_EQ(frames[1].kind, 'R');
        EXPECT_EQ(reader.skipped(), 1u);
    }
}

TEST(AgwFrame, CallsAndDigipeaterLists) {
    struct Case {
        const char* text;
        const char* call; // nullptr: no call
    } cases[] = {
        {"cz0mer", "CZ0MER"},   {"CZ1ABC-05", "CZ1ABC-5"},  {"CZ1ABC-0", "CZ1ABC"},   {"CZ1ABC-15", "CZ1ABC-15"},
        {"CZ1ABC-16", nullptr}, {"CZ1ABC-", nullptr},       {"CZ1-ABC", nullptr},     {"", nullptr},
        {"CZ1*BC", nullptr},    {"CZ0MERABC", "CZ0MERABC"}, {"CZ0MERABC-1", nullptr}, {"CZ0MERABCD", nullptr},
    };
    for (const Case& c : cases) {
        std::string call = "unchanged";
        EXPECT_EQ(agw::normal_call(c.text, &call), c.call != nullptr) << c.text;
        EXPECT_EQ(call, c.call ? c.call : "unchanged") << c.text;
    }
    const std::string list = agw::digi_list({"CZ0NOD", "CZ0NOX-2"});
    EXPECT_EQ(list,
              "\x02"
              "CZ0NOD\0\0\0\0"
              "CZ0NOX-2\0\0"s);
    std::vector<std::string> calls;
    std::string_view rest;
    const std::string data = list + "text";
    ASSERT_TRUE(agw::read_digi_list(data, &calls, &rest));
    EXPECT_EQ(calls, (std::vector<std::string>{"CZ0NOD", "CZ0NOX-2"}));
    EXPECT_EQ(rest, "text");
    EXPECT_FALSE(
        agw::read_digi_list("\x03"
                            "CZ0NOD\0\0\0\0"s,
                            &calls, &rest))
        << "shorter than its count";
    EXPECT_FALSE(agw::read_digi_list("", &calls, &rest));
}

TEST(TncemuAgw, VersionPortsAndRegistrations) {
    tncemu::Tnc tnc;
    tncemu::AgwSide side(tnc);
    EXPECT_EQ(shown(ask(side, app('R'))), "R > "s + agw::number(1) + agw::number(0) + "\n");
    EXPECT_EQ(shown(ask(side, app('G'))), "G > 1;Port1 tncemu;\0\n"s);
    EXPECT_EQ(shown(ask(side, app('X', "cz0mer"))), "X cz0mer> \x01\n");
    EXPECT_EQ(shown(ask(side, app('X', "CZ0MER"))), "X CZ0MER> \x01\n") << "again: still one registration";
    EXPECT_EQ(shown(ask(side, app('X', "NO*CALL"))), "X NO*CALL> "s + '\0' + "\n");
    for (int i = 0; i < 15; ++i) ask(side, app('X', "CZ2AA" + std::to_string(i)));
    EXPECT_EQ(shown(ask(side, app('X', "CZ3FULL"))), "X CZ3FULL> "s + '\0' + "\n") << "at most 16 calls";
    EXPECT_EQ(shown(ask(side, app('y'))), "y > "s + agw::number(0) + "\n");
}

// A radio user connects to the first registered call; an application with
// raw frames on first sees the SABM, its nodes in the order the frame
// passed them. The user's lines come as D frames ending in CR alone, the
// application's data reaches the user, and either side ends the link.
TEST(TncemuAgw, AUserConnectsInAndEitherSideEndsTheLink) {
    tncemu::Tnc tnc;
    tncemu::AgwSide side(tnc);
    tncemu::ScriptedStation user(tnc, "CZ1ABC-5 via CZ0NOD CZ1NOD-3");
    tncemu::ScriptedStation unregistered(tnc, "CZ1NOB");
    ASSERT_TRUE(unregistered.connect());
    EXPECT_EQ(shown(told(side)), "") << "nobody to connect to";
    EXPECT_FALSE(unregistered.is_connected());

    ask(side, app('X', "CZ0MER"));
    ask(side, app('k'));
    ASSERT_TRUE(user.connect());
    const auto connected = told(side);
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected[0].kind, 'K');
    // port, then CZ0MER, CZ1ABC-5, CZ1NOD-3 and CZ0NOD repeated (H bit), the last address marked, SABM+P.
    EXPECT_EQ(connected[0].data,
              "\0"
              "\x86\xb4\x60\x9a\x8a\xa4\x60"
              "\x86\xb4\x62\x82\x84\x86\x6a"
              "\x86\xb4\x62\x9c\x9e\x88\xe6"
              "\x86\xb4\x60\x9c\x9e\x88\xe1"
              "\x3f"s);
    EXPECT_EQ(shown({connected[1]}), "C CZ1ABC-5>CZ0MER *** CONNECTED To Station CZ1ABC-5\r\n");

    user.send("hello\r\nsecond\r\n");
    user.send(std::string(300, 'x'));
    EXPECT_EQ(shown(told(side)),
              "D CZ1ABC-5>CZ0MER hello\rsecond\r\n"
              "D CZ1ABC-5>CZ0MER " +
                  std::string(256, 'x') +
                  "\n"
                  "D CZ1ABC-5>CZ0MER " +
                  std::string(44, 'x') + "\n");
    ask(side, agw::Frame{0, 'D', 0xF0, "CZ0MER", "CZ1ABC-5", "answer\r"});
    EXPECT_EQ(user.take_output(), "answer\r");
    EXPECT_EQ(shown(ask(side, app('Y', "CZ0MER", "CZ1ABC-5"))), "Y CZ0MER>CZ1ABC-5 "s + agw::number(0) + "\n");

    user.disconnect();
    EXPECT_EQ(shown(told(side)), "d CZ1ABC-5>CZ0MER *** DISCONNECTED From Station CZ1ABC-5\r\n");
    ASSERT_TRUE(user.connect());
    told(side);
    EXPECT_EQ(shown(ask(side, app('d', "CZ0MER", "CZ1ABC-5"))),
              "d CZ1ABC-5>CZ0MER *** DISCONNECTED From Station CZ1ABC-5\r\n");
    EXPECT_FALSE(user.is_connected());
}

// The application's connects: through nodes to a station that answers, to
// one that does not (at once, or after the TNC's delay); UI frames become
// the TNC's broadcasts; an application that goes away ends its links.
TEST(TncemuAgw, ConnectsOutUiFramesAndAnApplicationThatGoesAway) {
    tncemu::Tnc tnc;
    tncemu::AgwSide side(tnc);
    tncemu::ScriptedStation box(tnc, "CZ0BOX");
    box.listen();
    ask(side, app('X', "CZ0BOXU"));
    EXPECT_EQ(shown(ask(side, app('v', "CZ0BOXU", "CZ0BOX", agw::digi_list({"CZ0NOD"})))),
              "C CZ0BOX>CZ0BOXU *** CONNECTED With Station CZ0BOX\r\n");
    EXPECT_EQ(tnc.my_call(10), "CZ0BOXU") << "from the top channel";
    EXPECT_TRUE(box.is_connected());
    EXPECT_EQ(shown(ask(side, app('C', "CZ0BOXU", "CZ9NON"))),
              "d CZ9NON>CZ0BOXU *** DISCONNECTED RETRYOUT With CZ9NON\r\n");
    EXPECT_EQ(shown(ask(side, app('C', "CZ0BOXU", "BAD*CALL"))),
              "d BAD*CALL>CZ0BOXU *** DISCONNECTED RETRYOUT With BAD*CALL\r\n");

    std::chrono::milliseconds now{0};
    tnc.set_clock([&] { return now; });
    tnc.set_link_failure_delay(std::chrono::milliseconds(3000));
    EXPECT_EQ(shown(ask(side, app('C', "CZ0BOXU", "CZ9NON"))), "") << "the retries take their time";
    now += std::chrono::milliseconds(3000);
    EXPECT_EQ(shown(told(side)), "d CZ9NON>CZ0BOXU *** DISCONNECTED RETRYOUT With CZ9NON\r\n");

    ask(side, agw::Frame{0, 'V', 0xF0, "CZ0MER", "INFO", agw::digi_list({"CZ0NOD", "CZ0NOX"}) + "beacon\r"});
    ask(side, agw::Frame{0, 'M', 0xF0, "CZ0MER", "CQ", "plain\r"});
    EXPECT_EQ(tnc.take_broadcasts(), "beacon\rplain\r");
    EXPECT_EQ(tnc.broadcast_destination(), "CQ");

    side.reset();
    EXPECT_FALSE(box.is_connected());
    EXPECT_EQ(shown(ask(side, app('D', "CZ0BOXU", "CZ0BOX", "lost\r"))), "");
    EXPECT_EQ(box.take_output(), "") << "the link is gone";
}
