#include "mail/greetings.h"

#include <cstdio>

#include "base/data_file.h"

int16_t greeting_hour;
int16_t greeting_minute;

void greeting_header_write() { data_write_formatted("%i:%i", greeting_hour, greeting_minute); }

bool greeting_header_read(const char* text, int* used) {
    *used = 0;
    return std::sscanf(text, "%hi:%hi%n", &greeting_hour, &greeting_minute, used) == 2;
}

void greetings_reset() {
    greeting_hour = 6;
    greeting_minute = 30;
}
