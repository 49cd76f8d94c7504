#include "tncemu/agw_frame.h"

#include <algorithm>

namespace tncemu::agw {
namespace {

constexpr size_t kind_at = 4, pid_at = 6, from_at = 8, to_at = 18, length_at = 28;

void put_call(std::string& bytes, size_t at, std::string_view call) {
    const size_t n = std::min(call.size(), call_field - 1);
    bytes.replace(at, n, call.substr(0, n));
}

// A field holds a call and its NUL: a tenth character is not part of it, as
// encode never writes one.
std::string get_call(std::string_view header, size_t at) {
    std::string_view field = header.substr(at, call_field - 1);
    field = field.substr(0, field.find('\0'));
    return std::string(field);
}

} // namespace

std::string encode(const Frame& frame) {
    std::string bytes(header_size, '\0');
    bytes[0] = static_cast<char>(frame.port);
    bytes[kind_at] = frame.kind;
    bytes[pid_at] = static_cast<char>(frame.pid);
    put_call(bytes, from_at, frame.from);
    put_call(bytes, to_at, frame.to);
    bytes.replace(length_at, 4, number(static_cast<uint32_t>(frame.data.size())));
    bytes += frame.data;
    return bytes;
}

std::string number(uint32_t value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

uint32_t number_at(std::string_view data, size_t offset) {
    if (data.size() < offset + 4) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
    return value;
}

std::string digi_list(const std::vector<std::string>& calls) {
    const size_t n = std::min(calls.size(), max_digis);
    std::string bytes(1, static_cast<char>(n));
    for (size_t i = 0; i < n; ++i) {
        std::string field(call_field, '\0');
        put_call(field, 0, calls[i]);
        bytes += field;
    }
    return bytes;
}

bool read_digi_list(std::string_view data, std::vector<std::string>* calls, std::string_view* rest) {
    if (data.empty()) return false;
    const size_t n = static_cast<uint8_t>(data[0]);
    if (data.size() < 1 + n * call_field) return false;
    calls->clear();
    for (size_t i = 0; i < n; ++i) {
        if (calls->size() < max_digis) calls->push_back(get_call(data, 1 + i * call_field));
    }
    *rest = data.substr(1 + n * call_field);
    return true;
}

void Reader::feed(std::string_view bytes, std::vector<Frame>* out) {
    while (!bytes.empty()) {
        if (!in_data_) {
            const size_t n = std::min(bytes.size(), header_size - header_.size());
            header_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (header_.size() < header_size) return;
            frame_ = Frame{};
            frame_.port = static_cast<uint8_t>(header_[0]);
            frame_.kind = header_[kind_at];
            frame_.pid = static_cast<uint8_t>(header_[pid_at]);
            frame_.from = get_call(header_, from_at);
            frame_.to = get_call(header_, to_at);
            data_left_ = number_at(header_, length_at);
            skipping_ = data_left_ > max_data;
            header_.clear();
            in_data_ = true;
        }
        const size_t n = std::min(bytes.size(), data_left_);
        if (!skipping_) frame_.data.append(bytes.substr(0, n));
        data_left_ -= n;
        bytes.remove_prefix(n);
        if (data_left_ > 0) return;
        in_data_ = false;
        if (skipping_)
            ++skipped_;
        else
            out->push_back(std::move(frame_));
    }
}

void Reader::reset() {
    header_.clear();
    in_data_ = false;
    skipping_ = false;
    data_left_ = 0;
}

} // namespace tncemu::agw
