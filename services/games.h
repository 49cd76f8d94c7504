// Two guessing games, one of each kind per channel: logik (five digits,
// marked position by position) and trefa (a number 0 to 999).
#pragma once

#include <cstdint>

#include "tnc/channels.h"

struct LogikGame {
    uint8_t digits[5]; // 0 to 9, repeats allowed
    uint8_t moves;     // valid guesses; wraps from 255 to 0
    uint8_t running;   // 1 while unsolved
};

struct TrefaGame {
    int16_t number; // 0 to 999
    uint8_t moves;
    uint8_t running;
};

// Start values: games_reset. A game belongs to the channel, not to the
// station connected there.
extern LogikGame logik_games[channel_count];
extern TrefaGame trefa_games[channel_count];

// The marks stand under the digits: they are indented by the length of the
// command word as typed (the dispatcher's command_word_length).
void logik_command(const char* a);
void trefa_command(const char* a);

void games_reset();
