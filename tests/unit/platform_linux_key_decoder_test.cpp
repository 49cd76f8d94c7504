// The keyboard's bytes read as PC keys, on the decoder's own clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/keyboard.h"

using linux_platform::KeyDecoder;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Feeds the bytes at one instant and reads the codes at a later one.
std::vector<int> decode(const std::string& bytes, std::chrono::milliseconds later) {
    // Each call gets a decoder of its own, so an ESC still held at the end of one case can't join
    // the first byte of the next.
    KeyDecoder d;
    const auto t0 = KeyDecoder::Clock::now();
    for (char c : bytes) d.feed(static_cast<uint8_t>(c), t0);
    std::vector<int> codes;
    // next() answers -1 when no code is ready. Code 0 is a real one, the first half of a pair such
    // as 0, 45 for Alt-X, so the loop must test for >= 0 and not for a nonzero value.
    for (int code; (code = d.next(t0 + later)) >= 0;) codes.push_back(code);
    return codes;
}

} // namespace

// All bytes of a case arrive at t0 and `later` only moves the reading. 49ms and 50ms fix the edge
// of the wait: a lone ESC is still held at the first and comes out as 27 at the second.
TEST(KeyDecoder, MapsTerminalBytesToPcKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        std::chrono::milliseconds later;
        std::vector<int> codes;
    } cases[] = {
        {"ESC x is Alt-X", "\x1bx", 0ms, {0, 45}},
        {"ESC X is Alt-X", "\x1bX", 0ms, {0, 45}},
        {"ordinary keys", "a\r ~", 0ms, {'a', '\r', ' ', '~'}},
        {"high bytes are ordinary", "\xe1", 0ms, {0xE1}},
        {"ESC and another byte",
         "\x1b"
         "a",
         0ms,
         {27, 'a'}},
        {"the byte after ESC is ordinary, also an ESC", "\x1b\x1bx", 0ms, {27, 27, 'x'}},
        {"arrow key sequence", "\x1b[A", 0ms, {27, '[', 'A'}},
        {"lone ESC waits for a next byte", "\x1b", 49ms, {}},
        {"lone ESC after the wait", "\x1b", 50ms, {27}},
        {"keys before a lone ESC come at once", "q\x1b", 10ms, {'q'}},
        {"Alt-X between keys", "a\x1bxb", 0ms, {'a', 0, 45, 'b'}},
        {"NUL is Ctrl-@", "\0"s, 0ms, {0, 3}},
        {"NUL and '-' are Ctrl-@ and '-', not Alt-X", "\0-"s, 0ms, {0, 3, '-'}},
        {"NUL after ESC is Ctrl-@", "\x1b\0"s, 0ms, {27, 0, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, c.later), c.codes) << c.name;
}

// decode() feeds everything at one instant, so a gap between two bytes needs a decoder driven by
// hand.
TEST(KeyDecoder, EscThenLateByteIsEscAndTheByte) {
    KeyDecoder d;
    const auto t0 = KeyDecoder::Clock::now();
    d.feed(0x1B, t0);
    EXPECT_FALSE(d.waiting(t0 + 20ms));
    // Reading past the 50 ms wait hands out the ESC, so nothing is left for the 'x' at 70 ms to
    // join.
    EXPECT_EQ(d.next(t0 + 60ms), 27);
    d.feed('x', t0 + 70ms); // too late to make Alt-X
    EXPECT_EQ(d.next(t0 + 70ms), 'x');
    EXPECT_EQ(d.next(t0 + 70ms), -1);
}
