// The input is what the box sends during one attempt of the main loop: its
// pieces, separated by 0xFF, go out one by one, the first when the station
// connects and each further one when the station has ended a line; a
// 0xFE in a piece ends the link there. Two mails are queued. Whatever the
// box says, the attempt must end (its waits have deadlines; the clock moves
// a second at every serving step), leave channel 10 disconnected with its
// own call back and the box idle, and leave the mails not delivered queued
// in their order, untouched. A mail leaves the queue only when the box took
// it: the box asked for its text, and sent its prompt after that (what the
// box sends, in order; each prompt takes one mail whose text was asked for).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "core/clock_tick.h"
#include "core/station.h"
#include "fuzz/fuzz_support.h"
#include "mail/box.h"
#include "mail/box_delivery.h"
#include "mail/mail_queue.h"
#include "platform/fake/fake_platform.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"
#include "tncemu/tnc.h"

namespace {

constexpr size_t max_pieces = 64;
constexpr const char* box_ini =
    "BoxUserCall CZ0MER-2\nConn1Box CZ0BOX\nConn1Path CZ0NOD\n"
    "Conn1Password ABCDEFGHIJKLMNOP\nGate1 gate@example.org\n";
const char* const mail_commands[] = {"echo first", "svatek"};
// What the box shows when it is ready for the next command: the user's call
// without SSID, "@" and the box.
constexpr std::string_view prompt = "CZ0MER@CZ0BOX";
constexpr std::string_view text_request = "a ukonci pomoci";

class ScriptedBox : public tncemu::Peer, public tncemu::Reachable {
public:
    ScriptedBox(tncemu::Tnc& tnc, std::string_view input) : tnc_(tnc) {
        size_t start = 0;
        while (pieces_.size() < max_pieces) {
            const size_t end = input.find('\xff', start);
            pieces_.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        tnc_.add_reachable("CZ0BOX", this);
    }
    ~ScriptedBox() override { tnc_.remove_reachable("CZ0BOX"); }

    Peer* accept_connect(tncemu::Tnc& tnc, int channel) override {
        if (&tnc != &tnc_ || channel_ >= 0) return nullptr;
        channel_ = channel;
        send_next();
        return this;
    }
    // A line the station ended is answered with the next piece.
    void received(std::string_view bytes) override {
        if (bytes.find('\r') != std::string_view::npos) send_next();
    }
    void disconnected() override { channel_ = -1; }

    // Mails whose text the box asked for and then answered with its prompt.
    size_t mails_taken() const {
        size_t taken = 0;
        bool asked = false;
        for (size_t i = 0; i < sent_.size(); ++i) {
            const std::string_view rest = std::string_view(sent_).substr(i);
            if (rest.starts_with(text_request)) {
                asked = true;
            } else if (asked && rest.starts_with(prompt)) {
                ++taken;
                asked = false;
            }
        }
        return taken;
    }

private:
    void send_next() {
        if (channel_ < 0 || next_ == pieces_.size()) return;
        const std::string& piece = pieces_[next_++];
        const size_t cut = piece.find('\xfe');
        const std::string_view sent = std::string_view(piece).substr(0, cut);
        for (const char c : sent) received_by_station(c);
        if (cut != 0) tnc_.peer_send(channel_, sent);
        if (cut != std::string::npos) {
            const int ch = channel_;
            channel_ = -1;
            tnc_.peer_disconnect(ch);
        }
    }

    tncemu::Tnc& tnc_;
    std::vector<std::string> pieces_;
    size_t next_ = 0;
    int channel_ = -1;
    // What the box sent, as the station's line input keeps it: the
    // characters 0x20 to 0x7F, LF, and a BS taking back the character
    // before it on its line; CR and every other byte dropped.
    void received_by_station(char c) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\b') {
            if (!sent_.empty() && sent_.back() != '\n') sent_.pop_back();
        } else if ((u >= 0x20 && u <= 0x7F) || u == '\n') {
            sent_ += c;
        }
    }

    std::string sent_; // everything the box sent, in order, as the station keeps it
};

void serve_with_time() {
    fake::advance_seconds(1);
    clock_tick();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_station();
    fuzz::write_file("\\FLEXNET\\meridan.ini", std::string(fuzz::good_ini) + box_ini);
    fuzz::require(station_startup() == 0, "the station starts with its box configured");
    ScriptedBox box(fake::tnc(), std::string_view(reinterpret_cast<const char*>(data), size));
    run_with_output_muted([] {
        for (const char* command : mail_commands) {
            char recipient[] = "CZ1XXX";
            mail_add(recipient, command);
        }
    });

    box_attempt(serve_with_time);

    fuzz::require(!fake::tnc().connected(box_channel), "the attempt ends with channel 10 disconnected");
    fuzz::require(fake::tnc().my_call(box_channel) == SecretCall, "channel 10 gets its own call back");
    fuzz::require(box_state == BoxState::idle && current_channel == broadcast_channel,
                  "the box is idle, channel 0 selected");
    size_t queued = 0;
    for (const QueuedMail* m = mail_queue; m != nullptr; m = m->next) ++queued;
    fuzz::require(queued <= 2, "no mail appears");
    fuzz::require(2 - queued <= box.mails_taken(), "a mail leaves the queue only when the box took it");
    const QueuedMail* m = mail_queue;
    for (size_t i = 2 - queued; i < 2; ++i, m = m->next)
        fuzz::require(std::strcmp(m->command, mail_commands[i]) == 0, "the mails not delivered stay as they were");
    station_reset(); // frees the lists before the next input
    return 0;
}
