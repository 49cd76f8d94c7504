// The command dispatcher: reads command lines from the user channels and
// runs their routines from the command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tnc/channels.h"

struct Command {
    const char* word;
    const char* short_form;
    void (*routine)(const char* argument); // the text behind the word, from its space on
    bool in_mail;                          // also recognised in a command run as a mail
};

// The station's command words, in the order they are tried; handed over by
// the owner of the table (core/service_tables.cpp) before the station runs.
void dispatcher_set_commands(std::span<const Command> commands);

// Start values: dispatcher_reset.
extern char command_line[256];
extern uint8_t channel_quiet[channel_count];
extern const char* const prompt_texts[privilege_count]; // by Privilege
// Characters of the command word as the user typed it (the word or its short
// form), for the routine that runs now.
extern uint8_t command_word_length;
// Command lines answered (with a reply and the prompt) since start.
extern uint32_t commands_answered;

// Lines that are no command get no reply on channel ch until its next
// command (after an alarm was written there).
void dispatcher_quiet_channel(uint16_t ch);

// The command whose word or short form the line starts with (among those a
// mail may run, with mail_only); *word_length tells how much of the line it
// took. nullptr when none.
const Command* find_command(const char* line, bool mail_only, size_t* word_length);

// Runs the waiting lines of each user channel; input_done runs for each
// channel once its input is used up.
void dispatch_commands(void (*input_done)(uint16_t channel));

void echo_command(const char* a);
void author_command(const char* a);
void quit_command(const char* a);

void dispatcher_reset();
