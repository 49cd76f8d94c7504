// Runs a fuzz target's function over saved inputs, without the fuzzer: every
// file of each directory named on the command line (in name order) and every
// file named directly; with no arguments, the target's own seed corpus.
// A broken property aborts inside the target; a name without files to run
// counts as a failure, so that a mistyped corpus path cannot pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const fs::path& named) {
    std::vector<fs::path> files;
    if (fs::is_directory(named)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(named))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(named)) {
        files.push_back(named);
    } else {
        std::fprintf(stderr, "replay: no such file or directory: %s\n", named.c_str());
    }
    return files;
}

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> named(argv + 1, argv + argc);
    if (named.empty()) named.emplace_back(FUZZ_SEED_CORPUS);

    size_t replayed = 0;
    bool ok = true;
    for (const fs::path& n : named) {
        const std::vector<fs::path> files = inputs_of(n);
        if (files.empty()) ok = false;
        for (const fs::path& file : files) {
            if (replay(file))
                ++replayed;
            else
                ok = false;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs\n", replayed);
    return ok ? 0 : 1;
}
