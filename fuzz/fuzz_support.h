// What the fuzz targets share: stopping on a broken property, the station
// on the fake back end in its start state, and files of its drive C:.
#pragma once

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

} // namespace fuzz
