// The input is \FLEXNET\meridan.dat. Whatever it holds, loading it (muted,
// as the start-up loads it) must send nothing to the TNC and leave the mute
// as it was, and what a save then writes must hold the lists as loaded
// (every record and field, in order) and load back to itself: a second
// station that loads the saved file saves the same bytes.
// Only the ID counter moves: every talk message, mail and event takes the
// next ID as it is loaded, so the second station saves with the first one's
// counter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/config.h"
#include "base/data_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_platform.h"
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
    fake::tnc().clear_commands();
    run_with_output_muted([] {
        data_load();
        require(output_muted == 1, "loading leaves the mute as it was");
    });
    require(fake::tnc().commands().empty() && fake::tnc().take_broadcasts().empty(),
            "loading sends nothing to the TNC");
}

std::string save() {
    require(data_save() == 0, "the fake drive takes the data file");
    return fuzz::read_file(data_path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    configure();
    load(std::string_view(reinterpret_cast<const char*>(data), size));
    const uint16_t id_at_save = next_free_id;
    const std::string first = save();
    require(!first.empty(), "a save writes the file");
    fuzz::check_saved_lists(first);

    configure();
    load(other_header);
    load(first);
    next_free_id = id_at_save;
    require(save() == first, "a saved file loads back to the same bytes");
    return 0;
}
