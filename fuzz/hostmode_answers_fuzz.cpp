// The input is what a TNC in host mode sends: answer frames, or anything.
// Every answer read is within its bounds (a code of 0 to 7, a message of at
// most 1024 characters without a NUL, data of 1 to 256 bytes), a broken
// frame leaves the reader ready for the next, and the answers read, written
// again as the TNC writes them, read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/linux/tnc/hostmode_answer.h"

namespace {

using namespace linux_platform::hostmode;

std::vector<Answer> read_all(std::string_view bytes) {
    AnswerReader reader;
    std::vector<Answer> answers;
    for (char c : bytes) {
        if (reader.feed(static_cast<uint8_t>(c)) == AnswerReader::Step::complete) answers.push_back(reader.answer());
    }
    return answers;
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
    const std::vector<Answer> answers = read_all(stream);
    std::string again;
    for (const Answer& a : answers) {
        fuzz::require(a.code <= connected_info, "a code of 0 to 7");
        if (a.code == ok) fuzz::require(a.text.empty(), "an answer without text has none");
        else if (a.code < monitor_info)
            fuzz::require(a.text.size() <= max_message && a.text.find('\0') == std::string::npos,
                          "a message is bounded and ends at its NUL");
        else fuzz::require(!a.text.empty() && a.text.size() <= 256, "data of 1 to 256 bytes");
        again += written(a);
    }
    const std::vector<Answer> back = read_all(again);
    fuzz::require(back.size() == answers.size(), "the answers written again read back as many");
    for (size_t i = 0; i < back.size(); ++i)
        fuzz::require(back[i].channel == answers[i].channel && back[i].code == answers[i].code &&
                          back[i].text == answers[i].text,
                      "the answers written again read back the same");
    return 0;
}
