// The command dispatcher, the command table and the shared replies.
#pragma once

#include <cstdint>

#include "tnc/channels.h"

extern char command_line[256];
extern uint8_t channel_quiet[channel_count];
extern const char* const prompt_texts[3];

void dispatch_commands();

void reply_no_memory();
void reply_sysop_only();
void reply_no_such_command(char* line);

uint8_t common_prefix_length(const char* a, const char* b);
int match_word(const char* word, const char* text);
char* lower_first_word(char* text);
void upper_case(char* text);
// The routine's argument is empty or only the separating space.
bool no_argument(const char* a);
// The station on the current channel is logged in as sysop.
bool caller_is_sysop();

void echo_command(const char* a);
void author_command(const char* a);
void quit_command(const char* a);

void dispatcher_reset();
