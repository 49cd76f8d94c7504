// The host side of a TNC as the station drives it: commands, line input
// (LF ends a line, CR and other control bytes are dropped), channel selection
// with the status line parsed the station's way, and its disconnect loop.
// Shared by the in-process tests and the program tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tncemu_test {

struct Status {
    bool connected = false;
    std::string call, ssid, path;
};

// Skip two characters; the call (characters of at least '0'); "-" and the
// SSID; spaces, a lower-case word, spaces; the path is the rest without its
// two closing characters.
inline Status parse_status(const std::string& line) {
    Status s;
    if (line.rfind("* CHANNEL NO", 0) == 0) return s;
    s.connected = true;
    size_t i = std::min<size_t>(2, line.size());
    auto field = [&](std::string* out) {
        while (i < line.size() && static_cast<signed char>(line[i]) >= '0') out->push_back(line[i++]);
    };
    field(&s.call);
    if (i < line.size() && line[i] == '-') {
        ++i;
        field(&s.ssid);
    }
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && static_cast<signed char>(line[i]) >= 'a') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] != '*' && line.size() - i >= 3) s.path = line.substr(i, line.size() - i - 2);
    return s;
}

class HostClient {
public:
    using Writer = std::function<void(std::string_view)>;
    // Returns what has arrived, waiting at most wait_ms for something.
    using Reader = std::function<std::string(int wait_ms)>;

    // Closed tells when the stream has ended, so that waits stop early.
    using Closed = std::function<bool()>;

    HostClient(
        Writer w, Reader r, Closed c = [] { return false; })
        : write_(std::move(w)), read_(std::move(r)), closed_(std::move(c)) {}

    void command(std::string_view text) {
        std::string bytes = "\x1b";
        bytes += text;
        bytes += "\r";
        write_(bytes);
    }
    void data(std::string_view bytes) { write_(bytes); }

    // The next complete line, CR dropped; nothing when none arrives in time.
    std::optional<std::string> line(int timeout_ms = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (auto l = pop_line()) return l;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const std::string more = read_(static_cast<int>(std::max<long>(left.count(), 0)));
            if (more.empty() && (left.count() <= 0 || closed_())) return pop_line();
            buffer_ += more;
        }
    }

    // Everything that arrives until nothing more comes for quiet_ms.
    std::string drain(int quiet_ms = 0) {
        for (std::string more = read_(quiet_ms); !more.empty(); more = read_(quiet_ms)) buffer_ += more;
        std::string out;
        out.swap(buffer_);
        return out;
    }

    struct Selection {
        std::string banner, status_line;
        Status status;
        bool answered = false;
    };

    // ESC S n CR as the station sends it ("S3", "S10"), then the two lines.
    Selection select(int n, int timeout_ms = 3000) {
        command("S" + std::to_string(n));
        Selection s;
        auto first = line(timeout_ms);
        auto second = first ? line(timeout_ms) : std::nullopt;
        if (!second) return s;
        s.answered = true;
        s.banner = *first;
        s.status_line = *second;
        s.status = parse_status(*second);
        return s;
    }

    // The station's disconnect of the box channel: ESC D, read while
    // something is waiting, stop at "* CHANNEL NO" or the channel's report,
    // else send ESC D again. Returns the commands sent, 0 when never confirmed.
    int disconnect_until_confirmed(int channel, int max_rounds = 20, int wait_ms = 0) {
        const std::string report = "* (" + std::to_string(channel) + ") ";
        for (int round = 1; round <= max_rounds; ++round) {
            command("D");
            buffer_ += read_(wait_ms);
            while (auto l = pop_line())
                if (l->rfind("* CHANNEL NO", 0) == 0 || l->rfind(report, 0) == 0) return round;
        }
        return 0;
    }

private:
    std::optional<std::string> pop_line() {
        const size_t lf = buffer_.find('\n');
        if (lf == std::string::npos) return std::nullopt;
        std::string l;
        for (size_t i = 0; i < lf; ++i)
            if (static_cast<signed char>(buffer_[i]) > 31) l.push_back(buffer_[i]);
        buffer_.erase(0, lf + 1);
        return l;
    }

    Writer write_;
    Reader read_;
    Closed closed_;
    std::string buffer_;
};

// A host on a TNC that runs in the caller's thread (tncemu::Tnc): whatever it
// will answer is there as soon as the command is written, so an empty read
// ends a wait instead of spinning until the deadline.
template <class Tnc>
HostClient in_process_host(Tnc& tnc) {
    return HostClient([&tnc](std::string_view b) { tnc.host_write(b); }, [&tnc](int) { return tnc.host_read_all(); },
                      [] { return true; });
}

} // namespace tncemu_test
