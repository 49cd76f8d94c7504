// Host serial devices: opening a tty raw and setting its line format and
// modem control lines. Used by the TNC link and by the UART registers.
#pragma once

#include <string>

namespace linux_platform {

struct SerialFormat {
    unsigned baud = 9600;
    int data_bits = 8; // 5 to 8
    char parity = 'N'; // 'N' none, 'O' odd, 'E' even, 'M' mark, 'S' space
    int stop_bits = 1; // 1 or 2
};

// True for the standard rates from 50 to 115200 bit/s.
bool serial_baud_supported(unsigned baud);

// The supported rate closest to baud (for divisors that give no standard rate).
unsigned serial_nearest_baud(unsigned baud);

// Opens path read/write, non-blocking, not as controlling terminal, in raw
// mode with the given format. Returns the descriptor, or -1 with *error set.
int serial_open(const std::string& path, const SerialFormat& format, std::string* error);

// Applies a format to an open tty; false with *error set when refused.
bool serial_set_format(int fd, const SerialFormat& format, std::string* error);

// Raises or drops DTR and RTS, leaving the other modem lines alone; false
// where the device has no modem lines (a pseudo-terminal, for example).
bool serial_set_modem_lines(int fd, bool dtr, bool rts);

} // namespace linux_platform
