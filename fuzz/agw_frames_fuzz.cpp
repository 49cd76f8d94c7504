// The input is a byte stream from a soft TNC's AGW interface (or an AGW
// client). The first byte picks how the stream is cut into reads; whatever
// it holds, the frames read from it are the same however it is cut, keep
// their data and calls within bounds, and read back the same once written
// again. Digipeater lists and calls read from frame data stay bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tncemu/agw_frame.h"

namespace {

namespace agw = tncemu::agw;

bool same(const agw::Frame& a, const agw::Frame& b) {
    return a.port == b.port && a.kind == b.kind && a.pid == b.pid && a.from == b.from && a.to == b.to &&
           a.data == b.data;
}

bool same(const std::vector<agw::Frame>& a, const std::vector<agw::Frame>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

std::vector<agw::Frame> read_all(std::string_view bytes, size_t piece) {
    agw::Reader reader;
    std::vector<agw::Frame> frames;
    for (size_t at = 0; at < bytes.size(); at += piece) reader.feed(bytes.substr(at, piece), &frames);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<agw::Frame> frames = read_all(stream, stream.size() + 1);
    fuzz::require(same(read_all(stream, piece), frames), "frames do not depend on how the stream is cut");
    std::string written;
    for (const agw::Frame& f : frames) {
        fuzz::require(f.data.size() <= agw::max_data, "frame data stays within its bound");
        fuzz::require(f.from.size() < agw::call_field && f.to.size() < agw::call_field, "calls fit their fields");
        written += agw::encode(f);
        std::vector<std::string> digis;
        std::string_view rest;
        if (agw::read_digi_list(f.data, &digis, &rest)) {
            fuzz::require(digis.size() <= agw::max_digis, "a digipeater list stays within its bound");
            for (const std::string& d : digis) fuzz::require(d.size() < agw::call_field, "a digipeater fits its field");
        }
        std::string call;
        if (agw::normal_call(f.from, &call)) fuzz::require(call.size() <= agw::max_call, "a call stays a call");
    }
    fuzz::require(same(read_all(written, written.size() + 1), frames), "written frames read back the same");
    return 0;
}
