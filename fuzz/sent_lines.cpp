#include "fuzz/sent_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_file.h"
#include "fuzz/fuzz_support.h"
#include "services/calc_evaluator.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace fuzz {
namespace {

constexpr size_t max_send = 255; // the 8-bit position of a send, the 255 characters of the format buffer
constexpr size_t max_line = 255; // the longest line the station takes in
constexpr char esc = '\x1B';

// Widths of the parts a composed line is made of. Every stored text (call
// sign, path, alarm or talk text, mailed command) came from one received
// line or one string line of the data file: at most 255 characters.
constexpr size_t stored = data_string_size - 1;

template <typename T>
constexpr size_t digits() {
    size_t n = std::numeric_limits<T>::is_signed ? 2 : 1; // a sign, then the digits
    for (auto v = std::numeric_limits<T>::max(); v >= 10; v /= 10) ++n;
    return n;
}
constexpr size_t u8 = digits<uint8_t>();
constexpr size_t u16 = digits<uint16_t>();
// A calculator value in %G: a sign, six digits and the point, "E+", three digits.
constexpr size_t g_value = 13;

// What a formatted send can grow to: its own characters, and for each
// conversion in turn the width given for it; never more than a send holds.
constexpr size_t formatted(std::string_view format, std::initializer_list<size_t> widths) {
    size_t n = 0;
    auto width = widths.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            ++n;
            continue;
        }
        while (i + 1 < format.size() &&
               std::string_view("0123456789-+ #").find(format[i + 1]) != std::string_view::npos)
            ++i;
        ++i; // the conversion letter
        n += width == widths.end() ? max_send : *width++;
    }
    return std::min(n, max_send);
}

// A part of a composed line: one of some fixed words, or a field of at most
// width characters. An optional part may be missing; a repeated one comes
// up to most times, or, with most 0, as often as the calculator holds
// variables.
struct Part {
    std::vector<std::string_view> words; // empty for a field
    size_t width = 0;
    bool optional = false;
    bool repeated = false;
    size_t most = 0;

    size_t bound() const {
        size_t n = width;
        for (std::string_view w : words) n = std::max(n, w.size());
        return n;
    }
    bool fits(std::string_view piece) const {
        if (words.empty()) return piece.size() <= width;
        return std::find(words.begin(), words.end(), piece) != words.end();
    }
};

Part word(std::string_view w) { return {{w}}; }
Part either(std::string_view a, std::string_view b) { return {{a, b}}; }
Part field(size_t width) { return {{}, width}; }
Part optional(Part p) {
    p.optional = true;
    return p;
}
Part repeated(Part p, size_t most = 0) {
    p.repeated = true;
    p.most = most;
    return p;
}

using Shape = std::vector<Part>;

// The lines composed of several sends that can outgrow 255 characters: a
// record's texts with the words and numbers around them, in send order. A
// line end is the last part (its CR sent with the words before it or alone).
const std::vector<Shape>& composed_lines() {
    static const std::vector<Shape> shapes = {
        // alarms: set, set again unchanged, set without memory, list, cancel, cancel of none
        {field(stored), word(" "), either("nastaveno", "opraveno"), word(" "), field(formatted("%i:%02i \"", {u8, u8})),
         field(stored), word("\"\r")},
        {field(stored), word(" "), word("jiz takto nastaven\r")},
        {field(stored), word(" "), word("Neni volna pamet, kein Freispeicher, memory full\r")},
        {field(stored), word(" pres "), field(stored), word(", "), field(formatted("%i:%02i \"", {u8, u8})),
         field(stored), word("\"\r")},
        {field(stored), word(" "), word("zruseno"), word(", "), field(formatted("%i:%02i \"", {u8, u8})), field(stored),
         word("\"\r")},
        {field(stored), word(" "), word("nema nic nastaveno\r")},
        // talk messages: stored, listed, cancelled, delivered (with or without its time and date)
        {word("Vzkaz "), field(stored), field(formatted(", ID=%u\r", {u16}))},
        {field(stored), word("->"), field(stored), word(", "),
         field(formatted("ID=%u, %d.%d. %d:%02d:%02d \"", {u16, u8, u8, u8, u8, u8})), field(stored), word("\"\r")},
        {field(formatted("ID=%u ", {u16})), word("zruseno, "), field(stored), word("->"), field(stored), word(" \""),
         field(stored), word("\"\r")},
        {field(stored), optional(word(" (")), optional(field(formatted("%d.%d. ", {u8, u8}))),
         optional(field(formatted("%d:%02d:%02d", {u8, u8, u8}))), optional(word(")")), word(": "), field(stored),
         word("\r")},
        // mails: queued, listed, cancelled
        {word("Mail "), field(stored), field(formatted(", ID=%u, \"", {u16})), field(stored), word("\"\r")},
        {field(formatted("ID=%u, ", {u16})), field(stored), word(" \""), field(stored), word("\"\r")},
        {field(formatted("ID=%u ", {u16})), word("zruseno, "), field(stored), word(" \""), field(stored), word("\"\r")},
        // events: set, listed, cancelled
        {word("nastaveno "), field(stored), word(", "), field(formatted("ID=%u, %i:%02i \"", {u16, u8, u8})),
         field(stored), word("\"\r")},
        {field(formatted("ID=%u, %i:%02i ", {u16, u8, u8})), field(stored), word(" \""), field(stored), word("\"\r")},
        {field(formatted("ID=%u ", {u16})), word("zruseno, "), field(stored), field(formatted(" %i:%02i \"", {u8, u8})),
         field(stored), word("\"\r")},
        // an address book entry: its use count, the call, the name day with its name, the birthday
        {field(formatted("%2d ", {u8})), field(stored), optional(field(formatted(" sv=%d.%d.", {u8, u8}))),
         optional(word("=")), optional(field(stored)), optional(field(formatted(" nar=%d.%d.", {u8, u8}))), word("\r")},
        // a mail's send line to the box: its target, its command's first word
        // sent character by character, the station's call
        {word("s "), field(stored), word(" "), repeated(field(1), stored), word(" "), field(stored), word("\r")},
        // the calculator's variables, all on one line
        {word("Promenne, variables: "), field(formatted("%s=%G", {stored, g_value})),
         repeated(field(formatted(", %s=%G", {stored, g_value}))), word("\r")},
    };
    return shapes;
}

size_t variables_held() {
    size_t n = 0;
    for (const Variable* v = calc_variables; v != nullptr; v = v->next) ++n;
    return n;
}

bool matches(const std::vector<std::string>& pieces, size_t i, const Shape& shape, size_t j, size_t repeats) {
    if (j == shape.size()) return i == pieces.size();
    const Part& p = shape[j];
    if (p.repeated) {
        if (matches(pieces, i, shape, j + 1, 0)) return true;
        return i < pieces.size() && repeats < (p.most != 0 ? p.most : variables_held()) && p.fits(pieces[i]) &&
               matches(pieces, i + 1, shape, j, repeats + 1);
    }
    if (p.optional && matches(pieces, i, shape, j + 1, 0)) return true;
    return i < pieces.size() && p.fits(pieces[i]) && matches(pieces, i + 1, shape, j + 1, 0);
}

bool is_composed_line(const std::vector<std::string>& pieces) {
    for (const Shape& shape : composed_lines())
        if (matches(pieces, 0, shape, 0, 0)) return true;
    return false;
}

// A channel's line so far: the pieces of its sends since its last line end.
struct Line {
    std::vector<std::string> pieces;
    size_t length = 0; // characters before the line end
};

Line lines[channel_count];
bool in_command = false; // between an ESC and the CR that ends the TNC command

// The line that broke a bound, send by send, for the one who reads the finding.
void show(const Line& line) {
    std::fprintf(stderr, "a line of %zu characters, in %zu sends:\n", line.length, line.pieces.size());
    for (const std::string& piece : line.pieces) {
        std::fprintf(stderr, "  %3zu \"", piece.size());
        for (const char c : piece) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7F && c != '\\' && c != '"')
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02X", u);
        }
        std::fprintf(stderr, "\"\n");
    }
}

void check(const Line& line) {
    const bool bounded = line.length <= max_line || is_composed_line(line.pieces);
    if (!bounded) show(line);
    require(bounded, "a line is at most 255 characters, or one of the composed lines with each part within its width");
}

void take(Line& line, std::string_view piece, bool ended) {
    line.pieces.emplace_back(piece);
    line.length += piece.size() - (ended ? 1 : 0);
    if (!ended) return;
    check(line);
    line = Line{};
}

void observe(const char* bytes, size_t length) {
    require(length <= max_send, "one send is at most 255 characters");
    const std::string_view sent(bytes, length);
    if (in_command) {
        in_command = sent.find('\r') == std::string_view::npos;
        return;
    }
    if (sent == std::string_view(&esc, 1)) {
        in_command = true;
        return;
    }
    Line& line = lines[current_channel < channel_count ? current_channel : 0];
    size_t start = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] != '\r' && sent[i] != '\n') continue;
        take(line, sent.substr(start, i + 1 - start), true);
        start = i + 1;
    }
    if (start < sent.size()) take(line, sent.substr(start), false);
}

} // namespace

void watch_sent_lines() {
    for (Line& line : lines) line = Line{};
    in_command = false;
    tnc_send_observer = observe;
}

void stop_watching_sent_lines() {
    tnc_send_observer = nullptr;
    for (const Line& line : lines) check(line);
}

size_t longest_composed_line() {
    size_t longest = max_line;
    for (const Shape& shape : composed_lines()) {
        size_t n = 0;
        bool grows = false;
        for (const Part& p : shape) {
            n += p.bound() * (p.repeated ? p.most : 1);
            grows = grows || (p.repeated && p.most == 0);
        }
        if (!grows) longest = std::max(longest, n);
    }
    return longest;
}

} // namespace fuzz
