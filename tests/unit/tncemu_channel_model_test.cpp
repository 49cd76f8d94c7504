// The channel model on its own, over a radio side the test plays: the calls
// it makes down, the answers that come later, what it shows of the radio
// side's up-calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tncemu/channel_model.h"

namespace {

using tncemu::Address;
using tncemu::Answer;
using tncemu::ChannelModel;
using tncemu::LinkEvent;

// Writes down every call as "name channel argument"; each command is
// answered as `answer` says.
struct PlayedRadio : tncemu::RadioSide {
    Answer set_own_call(int n, std::string_view call) override { return note("call", n, std::string(call)); }
    Answer connect(int n, const Address& to) override { return note("connect", n, tncemu::address_text(to)); }
    Answer disconnect(int n) override { return note("disconnect", n, ""); }
    void send(int n, std::string_view bytes) override { note("send", n, std::string(bytes)); }
    Answer set_broadcast_destination(const Address& to) override {
        return note("unproto", 0, tncemu::address_text(to));
    }
    Answer set_connect_text(std::string_view text) override { return note("text", 0, std::string(text)); }
    Answer set_parameter(int n, char letter, std::string_view value) override {
        return note("parameter", n, letter + std::string(value));
    }
    Answer version() override { return note("version", 0, ""); }

    Answer note(const std::string& what, int n, const std::string& argument) {
        calls.push_back(what + " " + std::to_string(n) + (argument.empty() ? "" : " " + argument));
        return answer;
    }
    std::vector<std::string> calls;
    Answer answer = Answer::nothing();
};

// Answers that come later reach the station in the order of its commands,
// and a selection behind them is answered in its turn, with what arrived
// for its channel until then.
TEST(ChannelModel, AnswersThatComeLaterKeepTheirPlaceBeforeTheSelections) {
    PlayedRadio radio;
    ChannelModel model(radio);
    radio.answer = Answer::pending();
    model.write("\x1bV\r\x1bI CZ0MER\r\x1bS1\r");
    EXPECT_EQ(radio.calls, (std::vector<std::string>{"version 0", "call 0 CZ0MER"}));
    EXPECT_FALSE(model.readable());
    EXPECT_TRUE(model.answer_owed());
    EXPECT_EQ(model.selected(), 1) << "data and commands go to the selected channel at once";
    model.connected(1, Address{"CZ1ABC", "5", {"CZ0NOD"}});
    model.answered(Answer::message_of("TNC 1.0"));
    EXPECT_EQ(model.read_all(), "* TNC 1.0 *\r\n");
    model.data(1, "hello\r");
    model.answered(Answer::empty_line());
    EXPECT_FALSE(model.answer_owed());
    EXPECT_EQ(model.read_all(),
              "\r\n* CHANNEL 1 *\r\n* CZ1ABC-5 via CZ0NOD *\r\n"
              "* (1) CONNECTED to CZ1ABC-5 via CZ0NOD *\r\nhello\r\n");
}

// The station's data leaves in packets of at most the packet size, a full
// one cut after its last line end, the rest with the next command or flush.
TEST(ChannelModel, DataGoesOutInPacketsCutAfterALineEnd) {
    PlayedRadio radio;
    ChannelModel model(radio, 8);
    model.write("\x1bS3\rabc\rdefghijklmnopq");
    model.write("r\x1bY 32\r");
    model.write("tail");
    model.flush_data();
    EXPECT_EQ(radio.calls, (std::vector<std::string>{"send 3 abc\r", "send 3 defghijk", "send 3 lmnopqr",
                                                     "parameter 3 Y32", "send 3 tail"}));
}

// A station that connects in is sent the connect text, unless the TNC sends
// it itself; a connect of the station's gets none. A busy station is a
// failed link; a call under way shows the called station.
TEST(ChannelModel, LinkEventsOfTheRadioSide) {
    PlayedRadio radio;
    ChannelModel model(radio);
    model.write("\x1bU 1 Hello, \"Help\" pomoc\r\x1bS2\r");
    model.read_all();
    model.connected(2, Address{"CZ1ABC", "", {}});
    model.calling(4, Address{"CZ0BOX", "", {"CZ0NOD"}});
    model.connected(4, Address{"CZ0BOX", "", {"CZ0NOD"}});
    model.calling(5, Address{"CZ0BOX", "", {}});
    model.busy(5, Address{"CZ0BOX", "", {}});
    EXPECT_EQ(radio.calls,
              (std::vector<std::string>{"text 0 Hello, \"Help\" pomoc", "send 2 Hello, \"Help\" pomoc\r"}));
    model.write("\x1bS5\r");
    EXPECT_EQ(model.read_all(), "* CHANNEL 5 *\r\n* CHANNEL NOT CONNECTED *\r\n* (5) LINK FAILURE with CZ0BOX *\r\n");
    model.calling(6, Address{"CZ0BOX", "", {}});
    model.write("\x1bS6\r");
    EXPECT_EQ(model.read_all(), "* CHANNEL 6 *\r\n* CZ0BOX *\r\n");
    radio.answer = model.report_answer(6, {LinkEvent::Kind::disconnected, Address{"CZ0BOX", "", {}}, ""});
    model.write(
        "\x1b"
        "D\r");
    EXPECT_EQ(model.read_all(), "* (6) DISCONNECTED fm CZ0BOX *\r\n");
    EXPECT_FALSE(model.taken(6));
    EXPECT_TRUE(model.linked(2) && model.linked(4));
}

} // namespace
