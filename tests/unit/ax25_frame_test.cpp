// AX.25 frames: the address field bit by bit, every control field read and
// built back, and the frames that are no frames.
#include <gtest/gtest.h>

#include <string>

#include "ax25/ax25_frame.h"
#include "tests/support/ax25_test_support.h"

namespace {

using ax25_test::call;
using namespace std::string_literals;
using ax25::Call;
using ax25::Frame;
using ax25::Role;
using ax25::Type;

std::string address(const char* six, uint8_t ssid_byte) {
    std::string out;
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>(static_cast<uint8_t>(six[i]) << 1));
    out.push_back(static_cast<char>(ssid_byte));
    return out;
}

TEST(Ax25Call, ParsedAndShown) {
    EXPECT_EQ(call("cz1abc-15"), (Call{"CZ1ABC", 15}));
    EXPECT_EQ(ax25::to_string(call("CZ1ABC-0")), "CZ1ABC");
    EXPECT_EQ(ax25::to_string(call("CZ1ABC-5")), "CZ1ABC-5");
    Call c;
    for (const char* bad : {"", "-1", "CZ1ABCD", "CZ1AB-16", "CZ1AB-", "CZ1AB-1X", "CZ/AB", "CZ1AB-123"})
        EXPECT_FALSE(ax25::parse_call(bad, &c)) << bad;
}

// A command through two digipeaters, the first of which repeated it.
TEST(Ax25Frame, AddressFieldBitByBit) {
    Frame f;
    f.destination = call("CZ1ABC-5");
    f.source = call("CZ0MER");
    f.digipeaters = {{call("CZ0NOD"), true}, {call("CZ9X-1"), false}};
    f.role = Role::command;
    f.type = Type::SABM;
    f.poll_final = true;
    const std::string bytes = ax25::build(f);
    EXPECT_EQ(bytes, address("CZ1ABC", 0xEA) + address("CZ0MER", 0x60) + address("CZ0NOD", 0xE0) +
                         address("CZ9X  ", 0x63) + "\x3F"s);
    Frame back;
    ASSERT_TRUE(ax25::parse(bytes, &back));
    EXPECT_EQ(back.destination, f.destination);
    EXPECT_EQ(back.source, f.source);
    EXPECT_EQ(back.digipeaters, f.digipeaters);
    EXPECT_EQ(back.role, Role::command);
    EXPECT_EQ(back.type, Type::SABM);
    EXPECT_TRUE(back.poll_final);
    EXPECT_FALSE(ax25::heard_direct(back)) << "the second digipeater has not repeated it yet";
    back.digipeaters[1].repeated = true;
    EXPECT_TRUE(ax25::heard_direct(back));
    EXPECT_EQ(ax25::way_back(back.digipeaters),
              (std::vector<ax25::Digipeater>{{call("CZ9X-1"), false}, {call("CZ0NOD"), false}}));

    // A response: destination C clear, source C set; both equal is an old stack's frame.
    f.role = Role::response;
    f.digipeaters.clear();
    EXPECT_EQ(ax25::build(f).substr(6, 8), "\x6A"s + address("CZ0MER", 0xE1));
    std::string legacy = ax25::build(f);
    legacy[6] = static_cast<char>(0xEA);
    ASSERT_TRUE(ax25::parse(legacy, &back));
    EXPECT_EQ(back.role, Role::legacy);
}

TEST(Ax25Frame, EveryControlFieldReadAndBuiltBack) {
    struct Case {
        uint8_t control;
        Type type;
        bool pf;
        uint8_t ns, nr;
    };
    const Case cases[] = {
        {0x00, Type::I, false, 0, 0},   {0xFE, Type::I, true, 7, 7},     {0x5A, Type::I, true, 5, 2},
        {0x21, Type::RR, false, 0, 1},  {0xF1, Type::RR, true, 0, 7},    {0x45, Type::RNR, false, 0, 2},
        {0x69, Type::REJ, false, 0, 3}, {0x9D, Type::SREJ, true, 0, 4},  {0x2F, Type::SABM, false, 0, 0},
        {0x3F, Type::SABM, true, 0, 0}, {0x7F, Type::SABME, true, 0, 0}, {0x53, Type::DISC, true, 0, 0},
        {0x1F, Type::DM, true, 0, 0},   {0x73, Type::UA, true, 0, 0},    {0x97, Type::FRMR, true, 0, 0},
        {0x03, Type::UI, false, 0, 0},  {0xBF, Type::XID, true, 0, 0},   {0xE3, Type::TEST, false, 0, 0},
    };
    const std::string head = address("CZ0MER", 0xE0) + address("CZ1ABC", 0x61);
    for (const Case& c : cases) {
        const bool pid = c.type == Type::I || c.type == Type::UI;
        const std::string bytes = head + std::string(1, static_cast<char>(c.control)) + (pid ? "\xF0hi\r"s : "");
        Frame f;
        ASSERT_TRUE(ax25::parse(bytes, &f)) << int(c.control);
        EXPECT_EQ(f.type, c.type) << int(c.control);
        EXPECT_EQ(f.poll_final, c.pf) << int(c.control);
        EXPECT_EQ(f.ns, c.ns) << int(c.control);
        EXPECT_EQ(f.nr, c.nr) << int(c.control);
        if (pid) {
            EXPECT_EQ(f.pid, 0xF0);
            EXPECT_EQ(f.info, "hi\r");
        }
        EXPECT_EQ(ax25::build(f), bytes) << int(c.control);
    }
    Frame odd;
    ASSERT_TRUE(ax25::parse(head + "\x0B"s, &odd));
    EXPECT_EQ(odd.type, Type::unknown);
}

TEST(Ax25Frame, WhatIsNoFrame) {
    const std::string dest = address("CZ0MER", 0xE0);
    const std::string src_last = address("CZ1ABC", 0x61);
    const std::string src_more = address("CZ1ABC", 0x60);
    const std::string digi = address("CZ0NOD", 0x60);
    std::string ten_digis;
    for (int i = 0; i < 8; ++i) ten_digis += digi;
    const std::string nine = src_more + ten_digis + digi.substr(0, 6) + "\x61"s;
    const std::string bad[] = {
        "",
        dest,                                         // one address
        dest + src_last,                              // no control
        dest + src_more + "\x3F"s,                    // the address field does not end
        dest + src_last + "\x00"s,                    // an I frame without its PID
        dest + src_last + "\x03"s,                    // a UI frame without its PID
        dest + nine + "\x3F"s,                        // nine digipeaters
        address("CZ 0ME", 0xE0) + src_last + "\x3F"s, // a space inside the call
        address("cz0mer", 0xE0) + src_last + "\x3F"s, // lower case
        address("      ", 0xE0) + src_last + "\x3F"s, // an empty call
    };
    for (const std::string& b : bad) {
        Frame f;
        EXPECT_FALSE(ax25::parse(b, &f)) << b.size();
    }
    Frame eight;
    ASSERT_TRUE(ax25::parse(dest + src_more + ten_digis.substr(0, 7 * 7) + address("CZ0NOD", 0x61) + "\x3F"s, &eight));
    EXPECT_EQ(eight.digipeaters.size(), 8u);
}

} // namespace
