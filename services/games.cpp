// The guessing games logik and trefa, one game of each per channel.
#include "services/games.h"

#include <cstring>
#include <span>

#include "base/random.h"
#include "base/text.h"
#include "commands/dispatcher.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "tnc/tnc_io.h"

// Start values: games_reset.
LogikGame logik_games[channel_count];
TrefaGame trefa_games[channel_count];

namespace {

constexpr int logik_digits = 5;
constexpr uint8_t digit_taken = 0xFF; // a secret digit that has answered a guess digit

constexpr NumberField digit_field{0, 9};
constexpr NumberField trefa_field{0, 999};

struct Game {
    void (*new_game)(uint16_t ch);
    // Sends the channel's secret line up to " nedohrano"; returns running.
    uint8_t (*secret_line)(uint16_t ch);
    void (*guess)(const char* text);
    uint8_t (*running)(uint16_t ch);
};

void logik_new_game(uint16_t ch) {
    LogikGame& g = logik_games[ch];
    if (g.running) {
        tnc_send_string("Minuly vysledek");
        for (uint8_t digit : g.digits) tnc_printf(" %i", digit);
        tnc_send_cr();
    }
    for (uint8_t& digit : g.digits) digit = static_cast<uint8_t>(random_below(10));
    g.moves = 0;
    g.running = 1;
    tnc_send_string("Zvoleno pet novych cislic 0 az 9\r");
    tnc_drain();
}

void trefa_new_game(uint16_t ch) {
    TrefaGame& g = trefa_games[ch];
    if (g.running) tnc_printf("Minuly vysledek %i\r", g.number);
    g.number = static_cast<int16_t>(random_below(1000));
    g.moves = 0;
    g.running = 1;
    tnc_send_string("Zvoleno nove cislo 0 az 999\r");
    tnc_drain();
}

uint8_t logik_secret_line(uint16_t ch) {
    const LogikGame& g = logik_games[ch];
    tnc_printf("%i) %i %i %i %i %i (%i tahu)", ch, g.digits[0], g.digits[1], g.digits[2], g.digits[3], g.digits[4],
               g.moves);
    return g.running;
}

uint8_t trefa_secret_line(uint16_t ch) {
    const TrefaGame& g = trefa_games[ch];
    tnc_printf("%i) %i (%i tahu)", ch, g.number, g.moves);
    return g.running;
}

// Exact matches first; then each guess digit, in order, takes the first
// secret digit equal to it that no guess digit has taken yet.
void logik_guess(const char* text) {
    LogikGame& g = logik_games[current_channel];
    constexpr NumberField fields[logik_digits] = {digit_field, digit_field, digit_field, digit_field, digit_field};
    long guess[logik_digits];
    // A number the guess leaves out is reported as out of range, never read unset.
    const NumberScan scan = scan_numbers(text, "%i %i %i %i %i", fields, guess);

    char marks[logik_digits + 1] = ".....";
    uint8_t work[logik_digits];
    int score = 0;
    for (int i = 0; i < logik_digits; ++i) {
        if (i >= scan.read || !number_fits(guess[i], digit_field)) {
            tnc_printf("Chybne zadani %i.cislice\r", i + 1);
            tnc_drain();
            return;
        }
        work[i] = g.digits[i];
        if (work[i] == guess[i]) {
            marks[i] = '!';
            score += 20;
            work[i] = digit_taken;
        }
    }

    for (uint8_t i = 0; i < command_word_length; ++i) tnc_send_char(' ');
    for (int i = 0; i < logik_digits; ++i) {
        for (int j = 0; j < logik_digits && marks[i] == '.'; ++j) {
            if (work[j] != digit_taken && work[j] == guess[i]) {
                marks[i] = '?';
                score += 8;
                work[j] = digit_taken;
            }
        }
        tnc_send_char(' ');
        tnc_send_char(marks[i]);
    }

    ++g.moves;
    tnc_printf("  (%i.tah %i%%", g.moves, score);
    if (score == 100) {
        tnc_send_string(" - bravo!");
        g.running = 0;
    }
    tnc_send_string(")\r");
    tnc_drain();
}

void trefa_guess(const char* text) {
    TrefaGame& g = trefa_games[current_channel];
    long guess = 0;
    const NumberScan scan = scan_numbers(text, "%i", &trefa_field, &guess);
    if (scan.read != 1 || !scan.fit) {
        tnc_send_string("Chybne zadani\r");
        tnc_drain();
        return;
    }
    if (guess > g.number) {
        tnc_send_string(guess - g.number > 100 ? "Moc v" : "V");
        tnc_send_string("elke ");
    } else if (guess < g.number) {
        tnc_send_string(g.number - guess > 100 ? "Moc m" : "M");
        tnc_send_string("ale ");
    } else {
        tnc_send_string("Spravne ");
    }
    ++g.moves;
    tnc_printf("cislo  (%i.tah", g.moves);
    if (guess == g.number) {
        g.running = 0;
        tnc_send_string(" - trefa!");
    }
    tnc_send_string(")\r");
    tnc_drain();
}

void show_secrets(const Game& game) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    for (uint16_t ch = first_user_channel; ch <= last_user_channel; ++ch) {
        if (game.secret_line(ch)) tnc_send_string(" nedohrano");
        tnc_send_cr();
        tnc_drain();
    }
}

// No argument starts a new game, uk or ukaz (any case) lists the secrets,
// anything else is a guess.
void play(const char* a, const Game& game, std::span<const SubCommand> show_word) {
    if (no_argument(a)) {
        game.new_game(current_channel);
        return;
    }
    SubCommandText word;
    if (run_sub_command(show_word, a + 1, word)) return;
    if (!game.running(current_channel)) {
        tnc_send_string("Nova hra nespustena\r");
        tnc_drain();
    } else {
        game.guess(a + 1);
    }
}

constexpr Game logik = {
    logik_new_game,
    logik_secret_line,
    logik_guess,
    [](uint16_t ch) { return logik_games[ch].running; },
};

constexpr Game trefa = {
    trefa_new_game,
    trefa_secret_line,
    trefa_guess,
    [](uint16_t ch) { return trefa_games[ch].running; },
};

constexpr SubCommand logik_show[] = {{"ukaz", "uk", [](char*) { show_secrets(logik); }}};
constexpr SubCommand trefa_show[] = {{"ukaz", "uk", [](char*) { show_secrets(trefa); }}};

} // namespace

void logik_command(const char* a) { play(a, logik, logik_show); }
void trefa_command(const char* a) { play(a, trefa, trefa_show); }

void games_reset() {
    std::memset(logik_games, 0, sizeof logik_games);
    std::memset(trefa_games, 0, sizeof trefa_games);
}
