// Messages on the local screen.
#pragma once

void console_print(const char* text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
