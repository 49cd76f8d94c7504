// The input is what a TNC in host mode sends: answer frames, or anything.
// Every answer read is within its bounds (a code of 0 to 7, a message of at
// most 1024 characters without a NUL, data of 1 to 256 bytes), a broken
// frame leaves the reader ready for the next (what it reads after the break
// is what a fresh reader reads from the rest of the stream), and the answers
// read, written again as the TNC writes them, read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/linux/tnc/hostmode_answer.h"

namespace {

using namespace linux_platform::hostmode;

// Where a frame broke: the bytes read up to it and the answers read before.
struct Break {
    size_t at;
    size_t answers;
};

std::vector<Answer> read_all(std::string_view bytes, std::vector<Break>* breaks = nullptr) {
    AnswerReader reader;
    std::vector<Answer> answers;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const AnswerReader::Step step = reader.feed(static_cast<uint8_t>(bytes[i]));
        if (step == AnswerReader::Step::complete) answers.push_back(reader.answer());
        if (step == AnswerReader::Step::broken && breaks != nullptr) breaks->push_back({i + 1, answers.size()});
    }
    return answers;
}

bool same(const Answer& a, const Answer& b) { return a.channel == b.channel && a.code == b.code && a.text == b.text; }

// The first breaks are compared with a fresh reader, and the last one; the
// rest would make a long stream of breaks cost its square.
constexpr size_t breaks_compared = 8;

void check_ready_after(std::string_view stream, const std::vector<Answer>& answers, const Break& b) {
    const std::vector<Answer> rest = read_all(stream.substr(b.at));
    fuzz::require(rest.size() == answers.size() - b.answers, "after a broken frame the reader reads as a fresh one");
    for (size_t i = 0; i < rest.size(); ++i)
        fuzz::require(same(rest[i], answers[b.answers + i]), "after a broken frame the reader reads as a fresh one");
}

std::string written(const Answer& a) {
    std::string bytes{static_cast<char>(a.channel), static_cast<char>(a.code)};
    if (a.code == ok) return bytes;
    if (a.code >= monitor_info) return bytes + static_cast<char>(a.text.size() - 1) + a.text;
    return bytes + a.text + '\0';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    std::vector<Break> breaks;
    const std::vector<Answer> answers = read_all(stream, &breaks);
    for (size_t i = 0; i < breaks.size() && i < breaks_compared; ++i) check_ready_after(stream, answers, breaks[i]);
    if (!breaks.empty()) check_ready_after(stream, answers, breaks.back());
    std::string again;
    for (const Answer& a : answers) {
        fuzz::require(a.code <= connected_info, "a code of 0 to 7");
        if (a.code == ok)
            fuzz::require(a.text.empty(), "an answer without text has none");
        else if (a.code < monitor_info)
            fuzz::require(a.text.size() <= max_message && a.text.find('\0') == std::string::npos,
                          "a message is bounded and ends at its NUL");
        else
            fuzz::require(!a.text.empty() && a.text.size() <= 256, "data of 1 to 256 bytes");
        again += written(a);
    }
    const std::vector<Answer> back = read_all(again);
    fuzz::require(back.size() == answers.size(), "the answers written again read back as many");
    for (size_t i = 0; i < back.size(); ++i)
        fuzz::require(same(back[i], answers[i]), "the answers written again read back the same");
    return 0;
}
