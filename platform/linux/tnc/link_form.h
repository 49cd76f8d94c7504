// The forms a TNC link is given in: emulator[:PORT], tcp:HOST:PORT,
// DEVICE[:BAUD], hostmode:DEVICE[:BAUD] or hostmode:tcp:HOST:PORT for a
// TNC driven in its host mode, kiss:DEVICE[:BAUD] or kiss:tcp:HOST:PORT for
// a KISS TNC, and agw:HOST:PORT for a soft TNC's AGW interface. They are checked when the option is read, so that a
// wrong form is a usage error and not a missing driver.
#pragma once

#include <string>

namespace linux_platform {

struct LinkForm {
    static constexpr int default_emulator_port = 6300;
    static constexpr unsigned default_baud = 9600;

    enum class Kind { emulator, tcp, serial, agw } kind = Kind::emulator;
    // tcp, serial: what the line carries: terminal mode, host mode, KISS
    enum class Framing { terminal, host_mode, kiss } framing = Framing::terminal;
    std::string host;                 // tcp, agw
    std::string device;               // serial
    int port = default_emulator_port; // emulator, tcp, agw
    unsigned baud = default_baud;     // serial
};

// False with *error saying what is wrong; *out is set only on success.
bool parse_link_form(const std::string& text, LinkForm* out, std::string* error);

} // namespace linux_platform
