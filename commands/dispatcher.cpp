// Reads command lines from the user channels and runs their routines.
#include "commands/dispatcher.h"

#include <cstring>

#include "base/builtin_texts.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

char command_line[256];
uint8_t channel_quiet[channel_count];
uint8_t command_word_length;
uint32_t commands_answered;
const char* const prompt_texts[privilege_count] = {"->", "?->", "S->"};

namespace {
std::span<const Command> command_table;
} // namespace

void dispatcher_set_commands(std::span<const Command> commands) { command_table = commands; }

const Command* find_command(const char* line, bool mail_only, size_t* word_length) {
    for (const Command& c : command_table) {
        if (mail_only && !c.in_mail) continue;
        if (const size_t length = matched_word_length(c.word, c.short_form, line)) {
            *word_length = length;
            return &c;
        }
    }
    return nullptr;
}

namespace {

void send_prompt() {
    ++commands_answered;
    tnc_send_cr();
    tnc_send_string(prompt_texts[static_cast<uint8_t>(channel_info[current_channel].privilege)]);
    tnc_send_cr();
    tnc_drain();
}

void dispatch_line(uint16_t ch) {
    copy_with_lower_first_word(line_buffer, command_line);
    if (static_cast<signed char>(command_line[0]) < '+') return;

    size_t word_length = 0;
    if (const Command* c = find_command(command_line, false, &word_length)) {
        command_word_length = static_cast<uint8_t>(word_length);
        c->routine(command_line + word_length);
        channel_quiet[ch] = 0;
        send_prompt();
    } else if (channel_quiet[ch] == 0) {
        reply_no_such_command(command_line);
        send_prompt();
    }
}

} // namespace

void dispatch_commands(void (*input_done)(uint16_t channel)) {
    const uint16_t saved = current_channel;
    for (uint16_t ch = first_user_channel; ch <= last_user_channel; ++ch) {
        tnc_select_channel(ch);
        while (tnc_rx_waiting()) {
            tnc_forget_line();
            tnc_receive();
            dispatch_line(ch);
        }
        input_done(ch);
    }
    tnc_select_channel(saved);
}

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

void dispatcher_quiet_channel(uint16_t ch) {
    if (ch < channel_count) channel_quiet[ch] = 1;
}

void dispatcher_reset() {
    command_line[0] = '\0';
    command_word_length = 0;
    commands_answered = 0;
    std::memset(channel_quiet, 0, sizeof channel_quiet);
}
