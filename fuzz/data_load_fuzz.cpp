// The input is \FLEXNET\meridan.dat. Whatever it holds, loading it must end
// with the sends unmuted, and what a save then writes must load back to
// itself: a second station that loads the saved file saves the same bytes.
// Only the ID counter moves on: the loaded events, mails and talk messages
// take new IDs from it, so the second station is given back the saved
// counter before it saves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "fuzz/fuzz_support.h"
#include "tnc/tnc_io.h"

namespace {

using fuzz::require;

constexpr const char* data_path = "\\FLEXNET\\meridan.dat";

// Header values that differ from the start values and no records: loaded
// first into the second station, they show up in its save wherever a value
// of the saved file does not read back.
constexpr const char* other_header = "1 2:3 4 5:6\n7 8 9 10 11\n12:13 14 15\n123\n\n";

void configure() {
    fuzz::fresh_station();
    fuzz::write_file("\\FLEXNET\\meridan.ini", fuzz::good_ini);
    require(read_config() == 0, "the fixed configuration is accepted");
}

void load(std::string_view bytes) {
    fuzz::write_file(data_path, bytes);
    data_load();
    require(output_muted == 0, "loading leaves the sends unmuted");
}

// The ID counter of a saved file: the second value of its third line.
uint16_t saved_next_free_id(const std::string& saved) {
    const size_t line3 = saved.find('\n', saved.find('\n') + 1);
    unsigned short id = 0;
    require(line3 != std::string::npos && std::sscanf(saved.c_str() + line3 + 1, "%*i:%*i %hu", &id) == 1,
            "a saved file has its ID counter on line 3");
    return id;
}

std::string save() {
    require(data_save() == 0, "the fake drive takes the data file");
    return fuzz::read_file(data_path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    configure();
    load(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string first = save();
    require(!first.empty(), "a save writes the file");

    configure();
    load(other_header);
    load(first);
    next_free_id = saved_next_free_id(first);
    require(save() == first, "a saved file loads back to the same bytes");
    return 0;
}
