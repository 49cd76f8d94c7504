/*
 * Plays the far stations on a KISS line from a single thread, with serve_until as the loop that
 * drives everything. Bytes read from fd_ pass through decoder_ to port_, which runs the links and
 * calls back into transmit to write its frames to the same fd_. Links only move on while a serve
 * call runs, so after connect or send a test has to serve before it looks at the results.
 */
#include "tests/e2e/kiss_peer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace e2e {

ax25::Time now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ax25::Call call_of(const std::string& text) {
    ax25::Call c;
    return ax25::parse_call(text, &c) ? c : ax25::Call{};
}

KissPeer::KissPeer(int fd, const std::vector<std::string>& own, const ax25::AirTiming& timing,
                   const ax25::LinkParameters& link)
    : data_for(own.size()), fd_(fd), air_(timing), port_(link, *this, *this) {
    // Keeps the order of own, so one index picks the same station in own_, in data_for and as
    // `from`.
    for (const std::string& call : own) own_.push_back(call_of(call));
}

bool KissPeer::own_call(const ax25::Call& c) const { return std::ranges::find(own_, c) != own_.end(); }

void KissPeer::serve(double seconds) {
    serve_until([] { return false; }, seconds);
}

bool KissPeer::serve_until(const std::function<bool()>& done, double seconds) {
    const ax25::Time deadline = now_ms() + static_cast<ax25::Time>(seconds * 1000);
    for (;;) {
        if (done()) return true;
        const ax25::Time now = now_ms();
        if (now >= deadline) return false;
        // The wait is at most 20 ms, so done() is tested again soon even on a quiet line: a timer
        // due in 3000 ms still gives 20. An overdue one gives 0, as a negative timeout would make
        // poll wait without limit.
        const ax25::Time wake = std::min(deadline, port_.next_due());
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::clamp<ax25::Time>(wake - now, 0, 20)));
        char buf[4096];
        for (ssize_t n; (p.revents & POLLIN) && (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            line_bytes += static_cast<size_t>(n);
            std::vector<ax25::kiss::Frame> got;
            decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), &got);
            for (const ax25::kiss::Frame& f : got) {
                ax25::Frame frame;
                if (f.command != static_cast<uint8_t>(ax25::kiss::Command::data))
                    commands.push_back(f);
                else if (ax25::parse(f.data, &frame))
                    frames.push_back(frame);
                // The port gets the raw bytes even when parse refused them above; such a frame is
                // just not kept in frames.
                if (f.command == static_cast<uint8_t>(ax25::kiss::Command::data)) port_.receive(f.data, now_ms());
            }
            // A short read means the line is drained for now; a full buffer may have more behind
            // it.
            if (static_cast<size_t>(n) < sizeof buf) break;
        }
        if (port_.next_due() <= now_ms()) port_.tick(now_ms());
        for (const ax25::PortEvent& e : port_.take_events()) {
            if (e.event.kind != ax25::LinkEvent::Kind::data) {
                events.push_back(e.event.kind);
                continue;
            }
            data += e.event.data;
            data_for[static_cast<size_t>(std::ranges::find(own_, e.own) - own_.begin())] += e.event.data;
        }
    }
}

ax25::Link* KissPeer::connect(const std::string& to, const std::vector<std::string>& path, size_t from) {
    std::vector<ax25::Call> calls;
    for (const std::string& node : path) calls.push_back(call_of(node));
    return port_.connect(own_.at(from), call_of(to), calls, now_ms());
}

ax25::Link* KissPeer::link_to(const std::string& peer, size_t from) const {
    return port_.find(own_.at(from), call_of(peer));
}

bool KissPeer::send(const std::string& peer, const std::string& text, size_t from) {
    ax25::Link* link = link_to(peer, from);
    return link != nullptr && link->send(text, now_ms());
}

ax25::Time KissPeer::transmit(const ax25::Frame& frame, ax25::Time now) {
    const std::string bytes = ax25::build(frame);
    const std::string framed = ax25::kiss::encode_data(0, bytes);
    // write may take only part of the frame, so the rest is offered again from `at`.
    for (size_t at = 0; at < framed.size();) {
        const ssize_t n = ::write(fd_, framed.data() + at, framed.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ++sent_frames;
    // Air time counts the AX.25 bytes, without the KISS framing that exists only on the line.
    return air_.queued(bytes.size(), now);
}

} // namespace e2e
