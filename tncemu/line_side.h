// What the TNC's serial line (or the soft TNC's TCP port) carries, seen from
// the TNC: the host's bytes in, the TNC's bytes out. tncemu speaks terminal
// and host mode (host_mode.h) or the AGW protocol (agw.h) on it.
#pragma once

#include <string>
#include <string_view>

namespace tncemu {

class LineSide {
public:
    virtual ~LineSide() = default;
    virtual void write(std::string_view bytes) = 0; // from the host
    virtual std::string read_all() = 0;             // everything pending for the host
    // The host went away (a TCP host closed its connection).
    virtual void reset() = 0;
};

} // namespace tncemu
