// KISS framing: escapes both ways, parameter frames, and a decoder that
// gives the same frames however the stream is cut and drops what is broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/kiss_framing.h"

namespace {

using namespace std::string_literals;
namespace kiss = ax25::kiss;

std::vector<kiss::Frame> decode(const std::string& stream, size_t piece, kiss::Decoder* decoder = nullptr) {
    kiss::Decoder own;
    kiss::Decoder& d = decoder != nullptr ? *decoder : own;
    std::vector<kiss::Frame> frames;
    for (size_t at = 0; at < stream.size(); at += piece) d.feed(std::string_view(stream).substr(at, piece), &frames);
    return frames;
}

TEST(KissFraming, EscapesRoundTripWhateverTheCut) {
    struct Case {
        std::string data, wire;
    };
    const Case cases[] = {
        {"abc",
         "\xC0\x00"
         "abc\xC0"s},
        {"\xC0"s, "\xC0\x00\xDB\xDC\xC0"s},
        {"\xDB"s, "\xC0\x00\xDB\xDD\xC0"s},
        {"\xDB\xDC"s, "\xC0\x00\xDB\xDD\xDC\xC0"s}, // a TFEND after an escaped FESC is data
        {"\xC0\xC0\xDB"s, "\xC0\x00\xDB\xDC\xDB\xDC\xDB\xDD\xC0"s},
        {""s, "\xC0\x00\xC0"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kiss::encode_data(0, c.data), c.wire);
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, c.wire.size()}) {
            const auto frames = decode(c.wire, piece);
            ASSERT_EQ(frames.size(), 1u) << piece;
            EXPECT_EQ(frames[0].data, c.data);
            EXPECT_EQ(frames[0].command, 0);
        }
    }
}

TEST(KissFraming, PortNibbleAndParameterFrames) {
    EXPECT_EQ(kiss::encode(kiss::Frame{3, 0, "x"}), "\xC0\x30x\xC0"s);
    kiss::PortParameters p;
    p.tx_delay = 10;
    p.persistence = 255;
    p.slot_time = 5;
    p.tx_tail = 2;
    p.full_duplex = true;
    EXPECT_EQ(kiss::encode_parameters(1, p),
              "\xC0\x11\x0A\xC0\xC0\x12\xFF\xC0\xC0\x13\x05\xC0\xC0\x14\x02\xC0\xC0\x15\x01\xC0"s);
    EXPECT_EQ(kiss::encode_exit(), "\xC0\xFF\xC0"s);
    // A parameter value that is a FEND is escaped like data.
    p.tx_delay = 0xC0;
    EXPECT_EQ(kiss::encode_parameters(0, p).substr(0, 5), "\xC0\x01\xDB\xDC\xC0"s);

    const auto frames = decode(kiss::encode(kiss::Frame{15, 6, "TXBUF:0"}), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].port, 15);
    EXPECT_EQ(frames[0].command, 6);
    EXPECT_EQ(frames[0].data, "TXBUF:0");
}

// Noise before the first FEND, repeated FENDs, a broken escape and an
// overlong frame are passed over; the frames around them arrive intact.
TEST(KissFraming, DecoderStaysInStep) {
    const std::string stream = "noise"s + "\xC0\xC0\xC0"s + kiss::encode_data(0, "one") +
                               "\xC0\x00"
                               "a\xDB"
                               "b\xC0"s +
                               "\xC0\x00"s + std::string(40, 'x') + "\xC0"s + kiss::encode_data(2, "two") +
                               "\xC0\x00\xDB\xC0"s + kiss::encode_data(0, "three");
    for (size_t piece : {size_t{1}, size_t{4}, stream.size()}) {
        kiss::Decoder decoder(32);
        const auto frames = decode(stream, piece, &decoder);
        ASSERT_EQ(frames.size(), 3u) << piece;
        EXPECT_EQ(frames[0].data, "one");
        EXPECT_EQ(frames[1].data, "two");
        EXPECT_EQ(frames[1].port, 2);
        EXPECT_EQ(frames[2].data, "three");
        EXPECT_EQ(decoder.dropped(), 3u) << "the broken escape, the overlong frame, the escape cut by FEND";
    }
    kiss::Decoder exact(32);
    EXPECT_EQ(decode(kiss::encode_data(0, std::string(32, 'y')), 5, &exact).size(), 1u)
        << "a frame at the bound is kept";
}

} // namespace
