// The station's terminal-mode byte stream taken apart, once for every TNC
// that reads it: a command is ESC, its text and CR; every other byte is
// data for the selected channel. A new ESC replaces an unfinished command,
// and a command longer than a TNC keeps is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tncemu {

class CommandSplitter {
public:
    static constexpr size_t max_command = 255;
    static constexpr char esc = 0x1B, cr = 0x0D;

    enum class Took {
        data,           // the byte is data
        command_begins, // an ESC: data before it is complete
        in_command,     // a byte of a command
        command_ends,   // the CR: command() is complete
    };

    Took take(char c) {
        if (!in_command_) {
            if (c != esc) return Took::data;
            in_command_ = true;
            command_.clear();
            return Took::command_begins;
        }
        if (c == esc) {
            command_.clear();
        } else if (c == cr) {
            in_command_ = false;
            return Took::command_ends;
        } else if (command_.size() < max_command) {
            command_.push_back(c);
        }
        return Took::in_command;
    }

    // Runs of data go to data(run) whole, each complete command to command(text).
    template <typename Data, typename Command>
    void feed(std::string_view bytes, Data&& data, Command&& command) {
        while (!bytes.empty()) {
            if (!in_command_) {
                const size_t at = bytes.find(esc);
                if (at != 0) data(bytes.substr(0, at));
                if (at == std::string_view::npos) return;
                bytes.remove_prefix(at);
            }
            const Took took = take(bytes.front());
            bytes.remove_prefix(1);
            if (took == Took::command_ends) command(std::string_view(command_));
        }
    }

    // The text of the last command, without ESC and CR.
    const std::string& command() const { return command_; }
    bool in_command() const { return in_command_; }
    // The writer went away: a half-received command is forgotten.
    void reset() {
        in_command_ = false;
        command_.clear();
    }

private:
    bool in_command_ = false;
    std::string command_;
};

} // namespace tncemu
