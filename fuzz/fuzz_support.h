// What the fuzz targets share: stopping on a broken property, the station
// on the fake back end in its start state, and files of its drive C:.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// A property that must hold for every input: when it does not, the reason
// goes to stderr and the process aborts, which the fuzzer and the corpus
// replay both report as a failure.
void require(bool ok, const char* what);

// A configuration that read_config accepts.
extern const char good_ini[];

// A fresh fake platform (clock, drives, TNC, console) and every unit of the
// station back at its start values.
void fresh_station();

// Files of drive C:, byte for byte, by their DOS paths under \FLEXNET.
void write_file(const char* dos_path, std::string_view bytes);
std::string read_file(const char* dos_path); // empty when it cannot be opened

// Parses text as channel n's status line (cut at its first NUL) and checks
// that it wrote channel n's record only, each of its texts terminated inside
// its field (an overrun from one field into the next, or into the next
// channel, stays inside the array, where the address sanitizer does not
// look), and the sysop right kept only while the same station is connected.
void check_status_line(uint16_t n, std::string_view text);

// Reads the records of a data file (its header is read too, into the
// station's values) and checks that they are the station's lists in memory,
// each list in its order with every field: the talk messages, the alarms,
// the mails, the events, and the address book entries that carry a date.
void check_saved_lists(std::string_view file);

} // namespace fuzz
