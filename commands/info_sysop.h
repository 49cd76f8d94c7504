// Info and sysop commands: users, memory, ulozeni_dat, sysop.
#pragma once

#include <cstdint>

extern uint8_t sysop_positions[5];
extern char sysop_expected[6];

void users_command(const char* a);
void memory_command(const char* a);
void save_data_command(const char* a);
void sysop_command(const char* a);

void info_sysop_reset();
