// Info and sysop commands: users, memory, ulozeni_dat, sysop.
#pragma once

#include <cstdint>

extern uint8_t sysop_positions[5];
extern char sysop_expected[6];
// The channel whose challenge is pending, -1 when none: only that channel's
// next answer can be accepted, and that answer spends the challenge.
extern int16_t sysop_channel;

void users_command(const char* a);
void memory_command(const char* a);
void save_data_command(const char* a);
void sysop_command(const char* a);

void info_sysop_reset();
