// Reads command lines from the user channels and runs their routines.
#include "commands/dispatcher.h"

#include <cstring>
#include <initializer_list>

#include "commands/help.h"
#include "commands/info_sysop.h"
#include "core/clock_tick.h"
#include "core/station.h"
#include "services/name_days.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

char command_line[256];
uint8_t channel_quiet[channel_count];
const char* const prompt_texts[3] = {"->", "?->", "S->"};

namespace {

struct Command {
    const char* word;
    const char* short_form;
    void (*routine)(const char* argument);
    bool in_mail; // also recognised in a command run as a mail
};

// Words whose services are not built yet are not listed: they answer as
// unknown commands until their units arrive.
const Command command_table[] = {
    {"autor", "au", author_command, true},
    {"echo", "e", echo_command, true},
    {"help", "h", help_command, true},
    {"memory", "mem", memory_command, true},
    {"quit", "q", quit_command, false},
    {"svatek", "sv", name_day_command, true},
    {"sysop", "sys", sysop_command, false},
    {"ulozeni_dat", "ul", save_data_command, true},
    {"ukonceni", "uk", end_command, true},
    {"users", "u", users_command, true},
};

// The command whose word or short form the line starts with; *word_length
// tells how much of the line it took.
const Command* find_command(const char* line, size_t* word_length) {
    for (const Command& c : command_table) {
        for (const char* w : {c.word, c.short_form}) {
            if (match_word(w, line) == 0) {
                *word_length = std::strlen(w);
                return &c;
            }
        }
    }
    return nullptr;
}

void send_prompt() {
    tnc_send_cr();
    tnc_send_string(prompt_texts[channel_info[current_channel].privilege % 3]);
    tnc_send_cr();
    tnc_drain();
}

void dispatch_line(uint16_t ch) {
    std::memcpy(command_line, line_buffer, sizeof command_line);
    command_line[sizeof command_line - 1] = '\0';
    lower_first_word(command_line);
    if (static_cast<signed char>(command_line[0]) < '+') return;

    size_t word_length = 0;
    if (const Command* c = find_command(command_line, &word_length)) {
        c->routine(command_line + word_length);
        channel_quiet[ch] = 0;
        send_prompt();
    } else if (channel_quiet[ch] == 0) {
        reply_no_such_command(command_line);
        send_prompt();
    }
}

} // namespace

void dispatch_commands() {
    const uint16_t saved = current_channel;
    for (uint16_t ch = 1; ch <= 8; ++ch) {
        tnc_select_channel(ch);
        while (tnc_rx_waiting() == 1) {
            line_buffer[0] = '\0';
            tnc_receive();
            dispatch_line(ch);
        }
        // Talk messages waiting for the station on ch are delivered here
        // once the talk service exists.
    }
    tnc_select_channel(saved);
}

void reply_no_memory() {
    tnc_send_string("Neni volna pamet, kein Freispeicher, memory full\r");
    tnc_drain();
}

void reply_sysop_only() {
    tnc_send_string("Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r");
    tnc_drain();
}

void reply_no_such_command(char* line) {
    if (std::strlen(line) > 20) line[20] = '\0';
    tnc_send_string("Neznamy prikaz, unbekannter Befehl, unknown command \"");
    tnc_send_string(line);
    tnc_send_string("\"\rviz, benutze, try \"Help\"\r");
    tnc_drain();
}

uint8_t common_prefix_length(const char* a, const char* b) {
    uint8_t n = 0;
    while (a[n] != '\0' && a[n] == b[n] && n < 255) ++n;
    return n;
}

int match_word(const char* word, const char* text) {
    const size_t n = std::strlen(word);
    if (std::strncmp(word, text, n) != 0) return 1;
    return (text[n] == ' ' || text[n] == '\0') ? 0 : 1;
}

char* lower_first_word(char* text) {
    char* p = text;
    for (; *p != '\0' && *p != ' '; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return p;
}

void upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

bool no_argument(const char* a) { return a[0] == '\0' || a[1] == '\0'; }

bool caller_is_sysop() { return channel_info[current_channel].privilege >= 2; }

void echo_command(const char* a) {
    if (no_argument(a)) {
        tnc_send_string("Neni co opakovat, nichts zu wiederholen, nothing to echo\r");
    } else {
        tnc_send_string(a + 1);
        tnc_send_cr();
    }
    tnc_drain();
}

void author_command(const char*) {
    tnc_send_string(author_text);
    tnc_send_cr();
    tnc_drain();
}

void quit_command(const char*) {
    tnc_send_esc();
    tnc_send_string("D\r");
    tnc_drain();
}

void dispatcher_reset() {
    command_line[0] = '\0';
    std::memset(channel_quiet, 0, sizeof channel_quiet);
}
