// Set-up of the Linux back end, called by app/ before the station starts.
// Each group is set up by its own unit; a false result comes with *error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace linux_platform {

// Files: C: is root, further drives as given ('A', "/media/floppy").
bool files_init(const std::string& root, const std::vector<std::pair<char, std::string>>& drives, std::string* error);
// The host file that C:\FLEXNET\MERIDAN.INI reads, read only to the station
// (dos::map_file); called after files_init, which drops an earlier one.
bool config_file_init(const std::string& host_file, std::string* error);

// Clock: start is "YYYY-MM-DD HH:MM:SS" local time or empty for the host
// clock; rate 0.001 to 10000.
bool clock_init(const std::string& start, double rate, std::string* error);
// How long until the station clock shows its next second, in host microseconds.
int64_t host_us_to_next_station_second();

// Memory: the heap budget behind the free-memory figure (1000 to 66535).
bool memory_init(uint32_t budget, std::string* error);

// The TNC link: "emulator[:PORT]", "tcp:HOST:PORT" or "DEVICE[:BAUD]".
// Only checks the form; the link is opened by the driver's presence test.
bool tnc_link_init(const std::string& link_text, std::string* error);
// Called when the station opens the built-in emulator, with the address its
// telnet users connect to ("127.0.0.1:6300", the port bound when 0 was given).
void tnc_link_on_emulator_open(void (*opened)(const std::string& address));
// The KISS TNC's and the AX.25 data link's settings, one option at a time
// ("--kiss-txdelay", "300"), for the KISS links opened afterwards; false
// with *error for a value out of range. The option names and ranges are in
// kiss_options_help.
bool tnc_kiss_option_known(const std::string& name);
bool tnc_kiss_option(const std::string& name, const std::string& value, std::string* error);
void tnc_kiss_options_reset(); // back to the defaults
extern const char kiss_options_help[];

// The built-in emulator's mailbox: "CALL=PASSWORD"; the mails it takes are
// written to mail_dir (one file each) unless that is empty.
bool emulator_box_init(const std::string& call_and_password, const std::string& mail_dir, std::string* error);

// UART: I/O base -> host device ("/dev/ttyS0", or "sim" for the simulated
// temperature sensor). Replaces the default for that base.
bool uart_map(uint16_t base, const std::string& device, std::string* error);

// The sysop's status page: listens on "[HOST:]PORT" (HOST 127.0.0.1 unless
// given, "[ADDR]" for IPv6; port 0 takes a free one) and serves from then on
// from a thread of its own; *bound gets the address as bound
// ("127.0.0.1:6380"). Off unless called.
bool status_http_init(const std::string& where, std::string* bound, std::string* error);

// Keyboard, console, signals: raw terminal mode restored on every way out;
// SIGTERM, SIGINT and SIGHUP become the stop request.
void terminal_init();

// Undo what needs undoing (terminal mode, open links).
void shutdown();

} // namespace linux_platform
