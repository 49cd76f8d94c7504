// The local screen: the station writes bytes of the PC character set
// (code page 437), including the radio traffic it echoes as received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linux_platform {

// The UTF-8 form of a printable byte of code page 437 (0x20 to 0xFF);
// returns its length (1 to 3).
size_t cp437_to_utf8(uint8_t c, char out[3]);

// The character set the locale environment names (LC_ALL, else LC_CTYPE,
// else LANG; null or empty values are unset) is UTF-8.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// What the screen shows for the station's bytes, kept readable in a
// terminal and in a log file alike:
// - CR, LF and a CR LF pair each end a line ("\n"), also when the pair is
//   split between two writes;
// - TAB stays a TAB; every other control byte (0x00 to 0x1F, 0x7F) is shown
//   in caret notation ("^H" for BS, "^[" for ESC, "^?" for DEL), so that
//   radio traffic never moves the cursor or sends the terminal commands;
// - bytes 0x80 to 0xFF are their code page 437 characters in UTF-8 when
//   utf8, else passed on as they are.
class ConsoleText {
public:
    explicit ConsoleText(bool utf8) : utf8_(utf8) {}
    void render(const char* bytes, size_t n, std::string* out);

private:
    bool utf8_;
    bool after_cr_ = false;
};

} // namespace linux_platform
