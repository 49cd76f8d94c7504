// The classic 15-bit linear congruential generator of the C library's
// reference implementation, so that draws do not depend on the host's rand.
#include "base/random.h"

namespace {
uint32_t random_state; // start value: random_reset
}

void random_seed(uint16_t seed) { random_state = seed; }

uint16_t random_next() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<uint16_t>((random_state / 65536u) % 32768u);
}

uint16_t random_below(uint16_t n) { return static_cast<uint16_t>(static_cast<uint32_t>(random_next()) * n / 32768u); }

void random_reset() { random_state = 1; }
