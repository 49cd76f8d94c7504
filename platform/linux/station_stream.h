// The station's terminal-mode byte stream, taken apart by a driver that
// answers it itself: commands (ESC ... CR) and data for the selected
// channel, which leaves in packets of at most packet_size bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linux_platform {

class StationStream {
public:
    static constexpr size_t max_command = 255; // longer commands are cut, as a TNC cuts them

    explicit StationStream(size_t packet_size) : packet_size_(packet_size) {}

    enum class Took {
        byte,        // nothing to do yet
        command,     // a command is complete: command()
        data_ends,   // a command begins: the data before it goes now
        packet_full, // take_data(true)
    };

    Took take(uint8_t byte) {
        const char c = static_cast<char>(byte);
        if (in_command_) {
            if (c == esc) {
                command_.clear(); // a new command replaces an unfinished one
            } else if (c == cr) {
                in_command_ = false;
                return Took::command;
            } else if (command_.size() < max_command) {
                command_.push_back(c);
            }
            return Took::byte;
        }
        if (c == esc) {
            in_command_ = true;
            command_.clear();
            return Took::data_ends;
        }
        data_.push_back(c);
        return data_.size() == packet_size_ ? Took::packet_full : Took::byte;
    }

    // The command's text without ESC and CR.
    const std::string& command() const { return command_; }

    // The data waiting, or with full only up to its last CR (all of it when
    // it has none): a packet cut after a line end, the rest for the next.
    std::string take_data(bool full = false) {
        size_t n = data_.size();
        if (full) {
            const size_t last_cr = data_.rfind(cr);
            if (last_cr != std::string::npos) n = last_cr + 1;
        }
        std::string packet = data_.substr(0, n);
        data_.erase(0, n);
        return packet;
    }

private:
    static constexpr char esc = 0x1B, cr = 0x0D;
    size_t packet_size_;
    bool in_command_ = false;
    std::string command_;
    std::string data_;
};

} // namespace linux_platform
