// The station's two built-in texts, kept scrambled in the program until
// start-up unscrambles them.
#pragma once

extern char* const station_title;
extern char* const author_text;

char* unscramble_text(char* text);
// Both texts back to their scrambled form.
void builtin_texts_reset();
