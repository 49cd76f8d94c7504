#include "ax25/kiss_framing.h"

namespace ax25::kiss {

namespace {

void append_escaped(std::string* out, uint8_t byte) {
    if (byte == FEND) {
        out->push_back(static_cast<char>(FESC));
        out->push_back(static_cast<char>(TFEND));
    } else if (byte == FESC) {
        out->push_back(static_cast<char>(FESC));
        out->push_back(static_cast<char>(TFESC));
    } else {
        out->push_back(static_cast<char>(byte));
    }
}

std::string framed(uint8_t type, std::string_view data) {
    std::string out;
    out.reserve(data.size() + 4);
    out.push_back(static_cast<char>(FEND));
    append_escaped(&out, type);
    for (char c : data) append_escaped(&out, static_cast<uint8_t>(c));
    out.push_back(static_cast<char>(FEND));
    return out;
}

uint8_t type_byte(uint8_t port, uint8_t command) { return static_cast<uint8_t>((port & 0x0F) << 4 | (command & 0x0F)); }

std::string parameter(uint8_t port, Command command, uint8_t value) {
    return framed(type_byte(port, static_cast<uint8_t>(command)),
                  std::string_view(reinterpret_cast<const char*>(&value), 1));
}

} // namespace

std::string encode(const Frame& frame) { return framed(type_byte(frame.port, frame.command), frame.data); }

std::string encode_data(uint8_t port, std::string_view ax25_frame) {
    return framed(type_byte(port, static_cast<uint8_t>(Command::data)), ax25_frame);
}

std::string encode_parameters(uint8_t port, const PortParameters& p) {
    return parameter(port, Command::tx_delay, p.tx_delay) + parameter(port, Command::persistence, p.persistence) +
           parameter(port, Command::slot_time, p.slot_time) + parameter(port, Command::tx_tail, p.tx_tail) +
           parameter(port, Command::full_duplex, p.full_duplex ? 1 : 0);
}

std::string encode_exit() { return framed(0xFF, {}); }

void Decoder::frame_ends(std::vector<Frame>* frames) {
    if (broken_ || escaped_) {
        ++dropped_;
    } else if (!frame_.empty()) {
        const uint8_t type = static_cast<uint8_t>(frame_[0]);
        frames->push_back(Frame{static_cast<uint8_t>(type >> 4), static_cast<uint8_t>(type & 0x0F), frame_.substr(1)});
    }
    frame_.clear();
    escaped_ = broken_ = false;
    in_frame_ = true;
}

void Decoder::feed(std::string_view bytes, std::vector<Frame>* frames) {
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == FEND) {
            frame_ends(frames);
            continue;
        }
        // Bytes before the first FEND are the tail of a frame we came in on.
        if (!in_frame_ || broken_) continue;
        uint8_t value = byte;
        if (escaped_) {
            escaped_ = false;
            if (byte == TFEND) {
                value = FEND;
            } else if (byte == TFESC) {
                value = FESC;
            } else {
                broken_ = true;
                continue;
            }
        } else if (byte == FESC) {
            escaped_ = true;
            continue;
        }
        if (frame_.size() >= max_frame_ + 1) {
            broken_ = true;
            frame_.clear();
            continue;
        }
        frame_.push_back(static_cast<char>(value));
    }
}

} // namespace ax25::kiss
