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
extern char* sms_gate[3];      // SmsGate1..3: the SMS gateway domains of operators e, p and o
extern char* SmsPrefix;        // put before a mobile number in its national form
// Number values (hexadecimal in the file).
extern int16_t CidloCOM;
extern int16_t HlidaniSouboru;

extern uint8_t box_path_count;
extern uint8_t gate_count;

constexpr int config_line_size = 2800; // 2799 characters and the NUL
extern char config_line[config_line_size];

// The SMS gateway domain of operator 0 to 2 (e, p, o) and the prefix of a
// mobile number, as configured or, when the file gives none, the built-in
// ones.
const char* sms_gate_domain(int op);
const char* sms_number_prefix();

uint8_t read_config();
// Reads up to LF or end of file into buf (at most size-1 characters; the
// rest of an overlong line is skipped), NUL-terminated.
void get_file_line(int handle, char* buf, int size);

void config_reset();
