// The data file: three header lines, then tagged records, then the end mark.
#include "base/data_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/console.h"
#include "platform/platform.h"

namespace {

constexpr const char* data_path = "\\FLEXNET\\meridan.dat";
// The new content is written here and renamed over the data file, so that a
// save cut short leaves the old file whole.
constexpr const char* new_data_path = "\\FLEXNET\\MERIDAN.NEW";
constexpr int header_line_count = 3;

std::span<const RecordKind> record_kinds;
std::span<const HeaderPart> header_parts;

// Written once, last; its tag ends the loading as any tag that is no record's.
const RecordKind end_mark = {123, nullptr, nullptr, 0, 1, nullptr, nullptr};

const RecordKind* find_kind(int tag) {
    for (const RecordKind& kind : record_kinds) {
        if (kind.tag == tag) return &kind;
    }
    return nullptr;
}

// ---- writing ----------------------------------------------------------------

int save_handle = -1;
bool save_failed = false;

void write_bytes(const char* bytes, size_t n) {
    if (pf_file_write(save_handle, bytes, n) != static_cast<long>(n)) save_failed = true;
}

void write_string_line(const char* text) {
    write_bytes(text, std::strlen(text));
    write_bytes("\n", 1);
}

// The record formats come from the record table, never from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

int scan_record_numbers(const char* line, const RecordKind& kind, int16_t* v) {
    return std::sscanf(line, kind.read_format, &v[0], &v[1], &v[2], &v[3], &v[4]);
}

#pragma GCC diagnostic pop

void write_header() {
    for (uint8_t line = 1; line <= header_line_count; ++line) {
        for (const HeaderPart& part : header_parts) {
            if (part.line == line) part.write();
        }
        write_bytes("\n", 1);
    }
}

void write_content() {
    write_header();
    for (const RecordKind& kind : record_kinds) {
        if (kind.save != nullptr) kind.save(kind);
    }
    const char* const empty_line = "";
    data_write_record(end_mark, nullptr, &empty_line);
}

// ---- reading ----------------------------------------------------------------

bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Lines of the data file. A number line is followed by all the white space
// behind it, line ends and empty lines included, as a formatted scan reads
// it; a string line is taken whole up to its line end.
class DataReader {
public:
    explicit DataReader(int handle) : handle_(handle) {}

    // False when the file ends before the line.
    bool number_line(char* buf, int size) {
        skip_white_space();
        if (!string_line(buf, size)) return false;
        skip_white_space();
        return true;
    }

    bool string_line(char* buf, int size) {
        if (ahead_ == end_of_file) return false;
        if (ahead_ == nothing) {
            get_file_line(handle_, buf, size);
            return buf[0] != '\0' || !pf_file_eof(handle_);
        }
        buf[0] = static_cast<char>(ahead_);
        ahead_ = nothing;
        get_file_line(handle_, buf + 1, size - 1);
        return true;
    }

private:
    static constexpr int nothing = -2;
    static constexpr int end_of_file = -1;

    // Leaves the first character behind the white space in ahead_.
    void skip_white_space() {
        if (ahead_ == nothing) ahead_ = pf_file_getc(handle_);
        while (is_white_space(ahead_)) ahead_ = pf_file_getc(handle_);
    }

    int handle_;
    int ahead_ = nothing;
};

// Each part reads its values where the one before it stopped; a value that
// does not read keeps the value it had, and the rest of its line is left.
void read_header(DataReader& in) {
    for (uint8_t line = 1; line <= header_line_count; ++line) {
        char text[data_string_size];
        if (!in.number_line(text, sizeof text)) continue;
        const char* rest = text;
        for (const HeaderPart& part : header_parts) {
            if (part.line != line) continue;
            int used = 0;
            if (!part.read(rest, &used)) break;
            rest += used;
        }
    }
}

enum class RecordRead { complete, damaged, cut_short };

// Reads every line of the record whatever it holds, so that a damaged number
// line costs only its own record.
RecordRead read_record(DataReader& in, const RecordKind& kind, DataRecord* record) {
    bool numbers_read = true;
    if (kind.number_count > 0) {
        char line[data_string_size];
        if (!in.number_line(line, sizeof line)) return RecordRead::cut_short;
        numbers_read = scan_record_numbers(line, kind, record->numbers) == kind.number_count;
    }
    for (int i = 0; i < kind.string_count; ++i) {
        if (!in.string_line(record->strings[i], data_string_size)) return RecordRead::cut_short;
    }
    // The first string line is a call sign. Read as empty (a NUL at its
    // start), it would be written as an empty line, which the next load
    // skips with the white space behind the number line: every record after
    // it would then be read out of step.
    const bool call_read = kind.string_count == 0 || record->strings[0][0] != '\0';
    return numbers_read && call_read ? RecordRead::complete : RecordRead::damaged;
}

void load_record(const DataRecord& record) {
    const RecordKind* kind = find_kind(record.tag);
    if (kind != nullptr && kind->load != nullptr) kind->load(record);
}

void print_opening() {
    console_print("- otviram datovy soubor ");
    console_print(data_path);
    console_print("\n");
}

} // namespace

void data_file_set_tables(std::span<const RecordKind> kinds, std::span<const HeaderPart> parts) {
    record_kinds = kinds;
    header_parts = parts;
}

std::span<const RecordKind> data_file_record_kinds() { return record_kinds; }

void data_write_formatted(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        save_failed = true;
        return;
    }
    write_bytes(line, static_cast<size_t>(n));
}

// The record formats come from the record table, never from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void data_write_record(const RecordKind& kind, const int16_t* numbers, const char* const* strings) {
    data_write_formatted("%u\n", kind.tag);
    if (kind.write_format != nullptr) {
        int v[5] = {};
        for (int i = 0; i < kind.number_count; ++i) v[i] = numbers[i];
        data_write_formatted(kind.write_format, v[0], v[1], v[2], v[3], v[4]);
        write_bytes("\n", 1);
    }
    for (int i = 0; i < kind.string_count; ++i) write_string_line(strings[i]);
}

#pragma GCC diagnostic pop

void data_read_file(int handle, void (*take)(const DataRecord& record)) {
    DataReader in(handle);
    read_header(in);
    for (;;) {
        char line[data_string_size];
        int16_t tag = 0;
        if (!in.number_line(line, sizeof line) || std::sscanf(line, "%hi", &tag) != 1) return;
        const RecordKind* kind = find_kind(tag);
        if (kind == nullptr) return;
        DataRecord record{};
        record.tag = kind->tag;
        const RecordRead result = read_record(in, *kind, &record);
        if (result == RecordRead::cut_short) return;
        if (result == RecordRead::complete) take(record);
    }
}

uint8_t data_save() {
    print_opening();
    save_handle = pf_file_open(new_data_path, PfOpenMode::write_text);
    if (save_handle < 0) return 255;
    save_failed = false;
    write_content();
    if (!pf_file_commit(save_handle)) save_failed = true;
    if (!pf_file_close(save_handle)) save_failed = true;
    save_handle = -1;
    if (save_failed || !pf_file_rename(new_data_path, data_path)) {
        pf_file_delete(new_data_path);
        return 255;
    }
    return 0;
}

void data_load() {
    print_opening();
    const int handle = pf_file_open(data_path, PfOpenMode::read_text);
    if (handle < 0) return;
    data_read_file(handle, load_record);
    pf_file_close(handle);
}
