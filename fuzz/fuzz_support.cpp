#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "core/station.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace fuzz {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

const char good_ini[] = "; fuzz station\n"
                        "MyCall CZ0MER\n"
                        "MyPwd ABCDEFGHIJKLMNOP\n"
                        "SecretCall CZ0SEC\n"
                        "Node1Call CZ0NOD\n";

void fresh_station() {
    fake::reset();
    station_reset();
}

void write_file(const char* dos_path, std::string_view bytes) {
    pf_make_directory("\\FLEXNET"); // fails harmlessly when it exists
    const int handle = pf_file_open(dos_path, PfOpenMode::write_binary);
    require(handle >= 0, "the fake drive takes a new file");
    const long written = pf_file_write(handle, bytes.data(), bytes.size());
    require(written == static_cast<long>(bytes.size()), "the fake drive takes the whole file");
    require(pf_file_close(handle), "the fake drive closes the new file");
}

std::string read_file(const char* dos_path) {
    std::string bytes;
    const int handle = pf_file_open(dos_path, PfOpenMode::read_binary);
    if (handle < 0) return bytes;
    char block[4096];
    for (long n; (n = pf_file_read(handle, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
    pf_file_close(handle);
    return bytes;
}

} // namespace fuzz
