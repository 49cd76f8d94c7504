#include "base/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void console_print(const char* text) { pf_console_write(text, std::strlen(text)); }

void console_printf(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) pf_console_write(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}
