// The configuration file \FLEXNET\meridan.ini.
#pragma once

#include <cstdint>
#include <cstdio>

// Text values: heap copies, upper case; nullptr when absent.
extern char* MyCall;
extern char* MyPwd;
extern char* SecretCall;
extern char* Node1Call;
extern char* Node2Call;
extern char* BoxUserCall;
extern char* conn_box[2];      // Conn1Box, Conn2Box
extern char* conn_path[2];     // Conn1Path, Conn2Path
extern char* conn_password[2]; // Conn1Password, Conn2Password
extern char* gate[2];          // Gate1, Gate2
// Number values (hexadecimal in the file).
extern int16_t CidloCOM;
extern int16_t HlidaniSouboru;

extern uint8_t box_path_count;
extern uint8_t gate_count;

constexpr int config_line_size = 2800; // 2799 characters and the NUL
extern char config_line[config_line_size];

uint8_t read_config();
// Reads up to LF or end of file into buf (at most size-1 characters; the
// rest of an overlong line is skipped), NUL-terminated.
void get_file_line(int handle, char* buf, int size);

void config_reset();
