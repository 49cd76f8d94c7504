// The help pages: the station's user manual.
#pragma once

#include <cstddef>

struct HelpPage {
    const char* const* lines; // for everyone
    size_t line_count;
    const char* const* sysop_lines; // shown only to a sysop
    size_t sysop_line_count;
};

struct HelpTopic {
    const char* short_word;
    const char* full_word;
    const HelpPage* page;
};

extern const HelpTopic help_topics[15];
extern const HelpPage general_help_page;

void help_command(const char* a);
void show_help_page(const HelpPage& page);
