// What a KISS TNC and the station's AX.25 data link are set to: the KISS
// port's channel access, the data link's timers, window and packet length,
// and the bit rate on the air (for the estimate of our own air time). Each
// has an option of its own ("--kiss-txdelay 300"); the defaults are those
// of ax25/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ax25/ax25_link.h"
#include "ax25/kiss_framing.h"

namespace linux_platform {

struct KissSettings {
    uint8_t tnc_port = 0; // the TNC's port the radio is on (a multi-port TNC)
    ax25::kiss::PortParameters port;
    ax25::LinkParameters link;
    int air_baud = 1200;
};

// The option names, one a line, with their units and ranges, for --help.
extern const char kiss_options_help[];

bool is_kiss_option(std::string_view name);
// Sets the option of that name from its value; false with *error when the
// value is no number or out of the option's range.
bool set_kiss_option(std::string_view name, std::string_view value, KissSettings* settings, std::string* error);

} // namespace linux_platform
