// The station's 15-bit pseudo-random generator.
#pragma once

#include <cstdint>

void random_seed(uint16_t seed);
uint16_t random_next();            // 0 to 32767
uint16_t random_below(uint16_t n); // 0 to n - 1
void random_reset();               // the generator as at a fresh start, before the seed from the time
