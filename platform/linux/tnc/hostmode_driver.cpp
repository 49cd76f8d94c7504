// A TNC driven in its host mode (WA8DED host mode) over a serial device or
// a TCP connection. The station still speaks terminal mode to the channel
// model (tncemu/channel_model.h); the driver is the model's radio side and
// carries its commands and data out as host frames, one at a time, each
// answered by the TNC before the next goes. The TNC speaks only when polled: the
// driver polls at once after anything was sent or received, keeps polling
// briskly for a while, then ever more slowly down to a few polls a second.
#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/hostmode_answer.h"
#include "platform/linux/tnc/model_driver.h"
#include "platform/linux/tnc/poll_schedule.h"
#include "platform/linux/tnc/stream_port.h"
#include "platform/platform.h"
#include "tncemu/call_words.h"
#include "tncemu/channel_model.h"

namespace linux_platform {
namespace {

using namespace hostmode;
using tncemu::Address;
using tncemu::Answer;
using tncemu::ChannelModel;
using tncemu::LinkEvent;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint8_t SOH = 0x01;                    // the resynchronising byte
constexpr size_t max_queued = size_t{16} * 1024; // station bytes waiting for the TNC; beyond, it must wait
constexpr size_t resync_bytes = 300;             // more than a frame can still be waiting for

// Host mode is entered from terminal mode with Ctrl-Q, Ctrl-X (clearing what
// the TNC holds) and ESC JHOST1 CR; the TNC does not answer it.
constexpr std::string_view enter_host_mode = "\x11\x18\x1bJHOST1\r";

// What a frame sent to the TNC is for, which says what its answer means.
enum class Purpose {
    station_command, // the station's command: its answer is the station's answer line
    station_info,    // the station's data for the channel
    link_outcome,    // after the station's C or D: a link status that came at once is its answer
    poll,            // G on a channel
    extended_poll,   // G on channel 255
    probe,           // the first frame after resynchronising: is the TNC in step?
    link_check,      // L after resynchronising: is a link the model shows still up?
    leave,           // JHOST0 at the end
};

// How a TNC's plain success answers the station's command.
enum class OnSuccess {
    nothing,
    line,      // an own call set: the station waits for a line
    link_news, // a connect or disconnect: its link status may have come at once
};

struct Frame {
    uint8_t channel = 0;
    bool command = false;
    std::string bytes;
    Purpose purpose = Purpose::station_command;
    OnSuccess on_success = OnSuccess::nothing;
};

// Host-mode command text: "C CZ0BOX CZ0NOD", the nodes as the station gives them.
std::string connect_text(const Address& to) {
    std::string text = "C " + tncemu::call_text(to);
    for (const std::string& node : to.path) text += " " + node;
    return text;
}

class HostModeDriver : public ModelDriver {
public:
    HostModeDriver(std::unique_ptr<StreamPort> port, const DriverClock& clock)
        : ModelDriver(std::move(port), clock, max_info) {
        const auto character = microseconds(10'000'000 / std::max(port_->line_baud(), 1u));
        answer_timeout_ = milliseconds(1000) + character * (max_info + 8);
        resync_wait_ = base_resync_wait_ = milliseconds(2) + character * 4;
        settle_gap_ = std::max<Clock::duration>(milliseconds(5), character * 10);
        port_->on_reopened([this] { start_entering(); });
    }

    bool open(std::string* error) override {
        if (!port_->open(error)) return false;
        start_entering();
        return true;
    }

    bool tx_ready() override {
        if (queued_bytes_ < max_queued || !running() || !up()) return true;
        service();
        if (queued_bytes_ >= max_queued) {
            port_->wait_for(POLLIN, milliseconds(EmptyPollCount::wait_ms));
            service();
        }
        return queued_bytes_ < max_queued || !running();
    }

    void write(uint8_t c) override {
        model_.write(c);
        if (!commanded_) return;
        commanded_ = false;
        service();
    }

    Clock::duration service_due_in() const override {
        if (!up()) return milliseconds(100); // a reopen attempt may be due
        if (!in_flight_ && !resyncing() && !queue_.empty()) return Clock::duration::zero();
        const auto due = in_flight_ || resyncing() ? deadline_ : polls_.due();
        return std::max(due - clock_.now(), Clock::duration::zero());
    }

    // What the station sent goes out, and the TNC is left in terminal mode,
    // as a terminal program expects to find it.
    void close_link() override {
        model_.flush_data();
        if (running()) enqueue(Frame{0, true, "JHOST0", Purpose::leave, OnSuccess::nothing});
        const auto until = clock_.now() + milliseconds(1000);
        while (up() && running() && (in_flight_ || !queue_.empty()) && clock_.now() < until) {
            port_->wait_for(POLLIN, milliseconds(5));
            service();
        }
        port_->close_link();
    }

private:
    // The answer to a command the station sent is waited for, so that a
    // drain right after the command finds it, as on a resident driver.
    // While the driver brings the TNC in step, that is waited for too;
    // a TNC that never answered is not waited for until it speaks.
    void await_answers() override {
        while (!model_.readable() && model_.answer_owed() && !silent_ && up() && !pf_stop_requested()) {
            port_->wait_for(POLLIN, wait_limit(clock_.now()));
            service();
        }
    }

    void served(short revents) override {
        readable_ = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        service();
    }

    enum class Phase { entering, settling, probing, running, left };

    bool running() const { return phase_ == Phase::running; }
    bool resyncing() const { return phase_ == Phase::entering || phase_ == Phase::settling; }

    Clock::duration wait_limit(Clock::time_point now) const {
        return std::clamp<Clock::duration>(deadline_ - now, microseconds(100), milliseconds(10));
    }

    // ---- what the channel model asks: host frames ----

    Answer set_own_call(int channel, std::string_view call) override {
        return station_command(channel, call.empty() ? "I" : "I " + std::string(call),
                               call.empty() ? OnSuccess::nothing : OnSuccess::line);
    }
    Answer connect(int channel, const Address& to) override {
        return station_command(channel, connect_text(to), OnSuccess::link_news);
    }
    Answer disconnect(int channel) override {
        return station_command(channel, "D", channel == 0 ? OnSuccess::nothing : OnSuccess::link_news);
    }
    Answer set_broadcast_destination(const Address& to) override { return station_command(0, connect_text(to)); }
    Answer set_connect_text(std::string_view text) override {
        return station_command(model_.selected(), text.empty() ? "U 0" : "U 1 " + std::string(text));
    }
    Answer set_parameter(int channel, char letter, std::string_view value) override {
        return station_command(channel, value.empty() ? std::string(1, letter) : letter + (" " + std::string(value)));
    }
    Answer version() override { return station_command(model_.selected(), "V"); }
    bool sends_connect_text() const override { return true; } // the TNC has the text (U)

    // Data for a channel goes out as info frames of at most 256 bytes, as
    // the model cuts them.
    void send(int channel, std::string_view bytes) override {
        Frame frame;
        frame.channel = static_cast<uint8_t>(channel);
        frame.bytes = bytes;
        frame.purpose = Purpose::station_info;
        if (running() || queued_bytes_ < max_queued)
            enqueue(std::move(frame)); // while the TNC is lost, beyond the bound data is lost
    }

    // The TNC answers the command; its answer is the station's.
    Answer station_command(int channel, std::string text, OnSuccess on_success = OnSuccess::nothing) {
        Frame frame;
        frame.channel = static_cast<uint8_t>(channel);
        frame.command = true;
        frame.bytes = std::move(text);
        frame.on_success = on_success;
        enqueue(std::move(frame));
        commanded_ = true;
        return Answer::pending();
    }

    void enqueue(Frame frame) {
        queued_bytes_ += frame.bytes.size();
        queue_.push_back(std::move(frame));
    }

    // ---- the TNC's side ----

    void service() override {
        // The TNC speaks only when spoken to: its line is read while an
        // answer is awaited, while out of step, or when a poll() found it
        // readable (a line that hangs up).
        if (in_flight_ || !running() || readable_ || !up()) receive();
        readable_ = false;
        const auto now = clock_.now();
        if (phase_ == Phase::entering && !in_flight_ && now >= deadline_) resync_step(now);
        if (phase_ == Phase::settling && now >= deadline_) probe(now);
        if (in_flight_ && now >= deadline_) lost_step();
        if (running() && !in_flight_) send_next(now);
        port_->flush();
    }

    void receive() {
        receive_all([this](std::string_view bytes) {
            for (char c : bytes) received(static_cast<uint8_t>(c));
        });
    }

    void received(uint8_t c) {
        if (phase_ == Phase::entering || phase_ == Phase::settling) {
            // Whatever the TNC says while out of step is dropped; once it has
            // answered, it waits for a new frame.
            silent_ = false;
            phase_ = Phase::settling;
            deadline_ = clock_.now() + settle_gap_;
            return;
        }
        if (!in_flight_) {
            lost_step(); // the TNC never speaks unasked
            return;
        }
        const AnswerReader::Step step = reader_.feed(c);
        if (step == AnswerReader::Step::broken) lost_step();
        if (step == AnswerReader::Step::complete) answered(reader_.answer());
    }

    void start_entering() {
        reader_.reset();
        // The station waits for its command's answer: the command goes again.
        if (in_flight_ &&
            (in_flight_->purpose == Purpose::station_command || in_flight_->purpose == Purpose::link_outcome))
            queue_.push_front(*in_flight_);
        in_flight_.reset();
        poll_list_.clear();
        const auto* bytes = reinterpret_cast<const uint8_t*>(enter_host_mode.data());
        port_->queue(bytes, enter_host_mode.size());
        phase_ = Phase::entering;
        resync_sent_ = 0;
        deadline_ = clock_.now() + resync_wait_;
    }

    // One SOH at a time: the first ones complete whatever frame the TNC is
    // still reading, then five of them make a command it answers.
    void resync_step(Clock::time_point now) {
        if (resync_sent_ == resync_bytes) {
            // No answer at all: start over, as if the TNC had just been found,
            // more slowly while it stays silent.
            silent_ = true;
            resync_wait_ = std::min<Clock::duration>(resync_wait_ * 2, milliseconds(50));
            start_entering();
            return;
        }
        const uint8_t soh = SOH;
        port_->queue(&soh, 1);
        ++resync_sent_;
        deadline_ = now + resync_wait_;
    }

    void probe(Clock::time_point now) {
        phase_ = Phase::probing;
        reader_.reset();
        send(Frame{extended_poll_channel, true, "G", Purpose::probe, OnSuccess::nothing}, now);
    }

    // Out of step: a probe that failed may mean the TNC answers more slowly
    // than the resynchronising bytes were sent, so they go slower next time.
    void lost_step() {
        if (phase_ == Phase::probing) resync_wait_ = std::min<Clock::duration>(resync_wait_ * 2, milliseconds(200));
        start_entering();
    }

    void send(Frame frame, Clock::time_point now) {
        std::string bytes;
        bytes.push_back(static_cast<char>(frame.channel));
        bytes.push_back(static_cast<char>(frame.command ? 1 : 0));
        bytes.push_back(static_cast<char>(frame.bytes.size() - 1));
        bytes += frame.bytes;
        if (!port_->queue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
            queue_.push_front(std::move(frame)); // no room on the line yet: it goes next
            return;
        }
        in_flight_ = std::move(frame);
        deadline_ = now + answer_timeout_;
    }

    void send_next(Clock::time_point now) {
        if (!queue_.empty()) {
            Frame frame = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= std::min(queued_bytes_, frame.bytes.size());
            send(std::move(frame), now);
            return;
        }
        if (!poll_list_.empty()) {
            send(Frame{poll_list_.front(), true, "G", Purpose::poll, OnSuccess::nothing}, now);
            return;
        }
        if (now < polls_.due()) return;
        if (extended_poll_) {
            send(Frame{extended_poll_channel, true, "G", Purpose::extended_poll, OnSuccess::nothing}, now);
        } else {
            for (int n = 0; n < ChannelModel::channel_count; ++n) poll_list_.push_back(static_cast<uint8_t>(n));
            polls_.round_begins();
        }
    }

    void activity() { polls_.activity(clock_.now()); }

    void answered(hostmode::Answer& a) {
        Frame frame = std::move(*in_flight_);
        in_flight_.reset();
        if (a.channel != frame.channel) {
            lost_step();
            return;
        }
        switch (frame.purpose) {
        case Purpose::station_command: command_answered(frame, a); break;
        case Purpose::station_info: activity(); break;
        case Purpose::link_outcome:
            // The link changed at once: that is the command's answer, as
            // terminal mode shows it.
            model_.answered(a.code == link_status ? model_.report_answer(a.channel, link_event(a.text))
                                                  : Answer::nothing());
            activity();
            break;
        case Purpose::poll: polled(frame.channel, a); break;
        case Purpose::extended_poll: listed(a); break;
        case Purpose::probe: probed(a); break;
        case Purpose::link_check: link_checked(frame.channel, a); break;
        case Purpose::leave: phase_ = Phase::left; break;
        }
    }

    void command_answered(const Frame& frame, const hostmode::Answer& a) {
        activity();
        if (a.code == ok_message) {
            model_.answered(Answer::message_of(a.text));
        } else if (a.code == failure) {
            model_.answered(Answer::failure_of(a.text));
        } else if (a.code != ok || frame.on_success == OnSuccess::nothing) {
            model_.answered(Answer::nothing());
        } else if (frame.on_success == OnSuccess::line) {
            model_.answered(Answer::empty_line());
        } else {
            queue_.push_front(Frame{frame.channel, true, "G1", Purpose::link_outcome, OnSuccess::nothing});
        }
    }

    void polled(uint8_t channel, const hostmode::Answer& a) {
        switch (a.code) {
        case link_status: model_.event(channel, link_event(a.text)); break;
        case connected_info: model_.data(channel, a.text); break;
        case monitor_header:
        case monitor_header_info:
        case monitor_info: break; // monitoring is off; what a TNC shows anyway is dropped
        default:
            poll_list_.pop_front(); // nothing more on this channel
            if (poll_list_.empty()) polls_.round_done(clock_.now());
            return;
        }
        polls_.found();
        activity();
    }

    void listed(const hostmode::Answer& a) {
        if (a.code == failure) {
            extended_poll_ = false; // a TNC without the extended poll
            polls_.poll_now(clock_.now());
            return;
        }
        for (char c : a.text) {
            const int n = static_cast<uint8_t>(c) - 1;
            if (n >= 0 && n < ChannelModel::channel_count) poll_list_.push_back(static_cast<uint8_t>(n));
        }
        if (poll_list_.empty())
            polls_.round_done(clock_.now());
        else
            polls_.round_begins();
    }

    // In step again: whatever the TNC answered on channel 255 tells whether
    // it has the extended poll. The links the model shows are checked, as
    // they may have ended while the TNC was out of reach.
    void probed(const hostmode::Answer& a) {
        phase_ = Phase::running;
        resync_wait_ = base_resync_wait_;
        if (a.code == failure)
            extended_poll_ = false;
        else if (a.code == ok_message)
            extended_poll_ = true;
        for (int n = ChannelModel::channel_count - 1; n >= 1; --n) {
            if (model_.taken(n))
                queue_.push_front(Frame{static_cast<uint8_t>(n), true, "L", Purpose::link_check, OnSuccess::nothing});
        }
        activity();
    }

    // "L" answers counts; the last is the link state, 0 when disconnected.
    void link_checked(uint8_t channel, const hostmode::Answer& a) {
        if (a.code != ok_message) return;
        const size_t space = a.text.find_last_of(' ');
        const std::string_view state = std::string_view(a.text).substr(space == std::string::npos ? 0 : space + 1);
        if (state == "0") model_.lost(channel);
    }

    AnswerReader reader_;
    Phase phase_ = Phase::entering;
    Clock::duration answer_timeout_{}, resync_wait_{}, base_resync_wait_{}, settle_gap_{};
    bool silent_ = false;
    Clock::time_point deadline_{};
    size_t resync_sent_ = 0;
    bool extended_poll_ = true;

    std::deque<Frame> queue_;
    size_t queued_bytes_ = 0;
    std::optional<Frame> in_flight_;
    std::deque<uint8_t> poll_list_;
    PollSchedule polls_;
    bool readable_ = false;
    bool commanded_ = false; // the model asked for a command frame: it goes at once
};

} // namespace

std::unique_ptr<TncDriver> make_hostmode_serial_driver(const std::string& device, unsigned baud,
                                                       const DriverClock& clock) {
    return std::make_unique<HostModeDriver>(StreamPort::serial(device, baud, clock), clock);
}

std::unique_ptr<TncDriver> make_hostmode_tcp_driver(const std::string& host, int port, const DriverClock& clock) {
    return std::make_unique<HostModeDriver>(StreamPort::tcp(host, port, clock), clock);
}

} // namespace linux_platform
