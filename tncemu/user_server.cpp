// Telnet users as radio stations. A session asks for a call, is connected to
// the station on the first free user channel, and then passes typed lines as
// packets; the station can also connect out to an online session by its call.
#include "tncemu/user_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "tncemu/net.h"

namespace tncemu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t max_sessions = 32;
constexpr size_t max_line = 255;                  // longer typed lines are cut
constexpr size_t max_output = size_t{256} * 1024; // a user who stops reading is dropped beyond this
constexpr size_t read_chunk = 4096;
constexpr auto close_grace = std::chrono::seconds(2); // to flush the last words before closing

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

constexpr std::string_view banner = "tncemu: you are a radio station of the emulated TNC.\r\n";
constexpr std::string_view call_prompt = "Your call (CALL[-SSID] [via NODE ...], or CALL wait): ";
constexpr std::string_view waiting_note = "Waiting for the station to call you.\r\n";
constexpr std::string_view broadcast_prefix = "[INFO] ";

// "CALL wait": the session only waits to be called. The word is taken off.
bool take_wait_word(std::string* line) {
    size_t end = line->size();
    while (end > 0 && (*line)[end - 1] == ' ') --end;
    if (end < 4) return false;
    std::string word = line->substr(end - 4, 4);
    for (char& c : word) c = static_cast<char>(c | 0x20);
    if (word != "wait" || (end > 4 && (*line)[end - 5] != ' ')) return false;
    line->erase(end - 4);
    return true;
}

short revents_of(const std::vector<pollfd>& fds, int fd) {
    for (const pollfd& p : fds)
        if (p.fd == fd) return p.revents;
    return 0;
}

// Line ends from the TNC side (CR, LF, or CR LF) become CR LF; 0xFF is
// doubled as telnet requires.
void append_for_terminal(std::string& out, std::string_view bytes, bool* after_cr) {
    for (char ch : bytes) {
        const uint8_t c = static_cast<uint8_t>(ch);
        const bool lf_of_crlf = c == LF && *after_cr;
        *after_cr = c == CR;
        if (lf_of_crlf) continue;
        if (c == CR || c == LF) {
            out += "\r\n";
        } else {
            out.push_back(ch);
            if (c == IAC) out.push_back(ch);
        }
    }
}

} // namespace

struct UserServer::State {
    struct Session;

    // One link of a session, the peer on one channel.
    struct SessionLink : Peer {
        SessionLink(Session& s, int ch) : session(s), channel(ch) {}
        void received(std::string_view bytes) override { session.show(bytes); }
        void disconnected() override { session.link_ended(this); }
        Session& session;
        int channel;
    };

    struct Session : Reachable {
        enum class Phase { asking_call, online, closing, closed };
        enum class Telnet { data, command, option, sub, sub_command };

        Session(State& st, int descriptor) : server(st), fd(descriptor) {}

        State& server;
        int fd;
        Phase phase = Phase::asking_call;
        Clock::time_point close_by{};
        Address address;
        std::vector<std::unique_ptr<SessionLink>> links;
        std::vector<std::unique_ptr<SessionLink>> ended; // freed outside the TNC's calls
        std::string out;
        bool out_after_cr = false;
        std::string line;
        bool in_after_cr = false;
        Telnet telnet = Telnet::data;
        bool overflowed = false;

        Tnc& tnc() { return server.tnc; }

        // Output is only queued here: these run inside the TNC's calls, so a
        // user who stops reading is dropped later, by service().
        void say(std::string_view text) {
            if (overflowed || phase == Phase::closed) return;
            out.append(text);
            check_overflow();
        }

        void show(std::string_view bytes) {
            if (overflowed || phase == Phase::closed) return;
            append_for_terminal(out, bytes, &out_after_cr);
            check_overflow();
        }

        void check_overflow() {
            if (out.size() <= max_output) return;
            overflowed = true;
            out.clear();
        }

        void start_closing() {
            if (phase == Phase::closing || phase == Phase::closed) return;
            phase = Phase::closing;
            close_by = Clock::now() + close_grace;
            drop_links();
        }

        // The station ended one link; the session ends with its last one.
        void link_ended(SessionLink* ended_link) {
            const auto it =
                std::find_if(links.begin(), links.end(), [&](const auto& l) { return l.get() == ended_link; });
            if (it == links.end()) return;
            ended.push_back(std::move(*it));
            links.erase(it);
            say("\r\n*** disconnected (channel " + std::to_string(ended_link->channel) + ")\r\n");
            if (links.empty()) start_closing();
        }

        Peer* accept_connect(Tnc& t, int channel) override {
            if (&t != &tnc() || phase != Phase::online) return nullptr;
            links.push_back(std::make_unique<SessionLink>(*this, channel));
            say("\r\n*** connected (channel " + std::to_string(channel) + ")\r\n");
            return links.back().get();
        }

        void drop_links() {
            for (auto& l : links) tnc().peer_disconnect(l->channel);
            for (auto& l : links) ended.push_back(std::move(l));
            links.clear();
            if (!address.call.empty()) server.release_call(this);
        }

        void close_now() {
            if (phase == Phase::closed) return;
            drop_links();
            phase = Phase::closed;
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            fd = -1;
            out.clear();
        }

        void log_in() {
            const bool waiting = take_wait_word(&line);
            Address given;
            if (!parse_address(line, &given)) {
                say("Not a call sign. ");
                say(call_prompt);
                return;
            }
            if (waiting) {
                go_online(given);
                say(waiting_note);
                return;
            }
            links.push_back(std::make_unique<SessionLink>(*this, -1));
            const int channel = tnc().connect_in(links.back().get(), given);
            if (channel < 0) {
                links.clear();
                say("No free channel, try again later.\r\n");
                start_closing();
                return;
            }
            links.back()->channel = channel;
            go_online(given);
        }

        void go_online(const Address& given) {
            address = given;
            phase = Phase::online;
            tnc().add_reachable(address.call, this);
        }

        void end_line() {
            if (phase == Phase::asking_call) {
                log_in();
            } else if (phase == Phase::online && !links.empty()) {
                // The newest link is the one the user talks on.
                tnc().peer_send(links.back()->channel, line + "\r\n");
            }
            line.clear();
        }

        // Typed text: CR, CR LF, CR NUL and LF all end a line.
        void typed(uint8_t c) {
            const bool second_of_pair = in_after_cr && (c == LF || c == 0);
            in_after_cr = c == CR;
            if (second_of_pair) return;
            if (c == CR || c == LF) {
                end_line();
            } else if (line.size() < max_line) {
                line.push_back(static_cast<char>(c));
            }
        }

        // Strips telnet commands and option negotiation; IAC IAC is a 0xFF byte.
        void received_byte(uint8_t c) {
            switch (telnet) {
            case Telnet::data:
                if (c == IAC)
                    telnet = Telnet::command;
                else
                    typed(c);
                break;
            case Telnet::command:
                telnet = Telnet::data;
                if (c == IAC)
                    typed(c);
                else if (c == WILL || c == WONT || c == DO || c == DONT)
                    telnet = Telnet::option;
                else if (c == SB)
                    telnet = Telnet::sub;
                break;
            case Telnet::option: telnet = Telnet::data; break;
            case Telnet::sub:
                if (c == IAC) telnet = Telnet::sub_command;
                break;
            case Telnet::sub_command: telnet = c == SE ? Telnet::data : Telnet::sub; break;
            }
        }

        void read_input() {
            char buffer[read_chunk];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && !net::would_block(errno))) {
                close_now();
                return;
            }
            if (n < 0 || phase == Phase::closing) return; // a closing session's input is discarded
            for (ssize_t i = 0; i < n && (phase == Phase::asking_call || phase == Phase::online); ++i)
                received_byte(static_cast<uint8_t>(buffer[i]));
        }

        void flush() {
            while (phase != Phase::closed && !out.empty()) {
                const ssize_t n = ::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0) {
                    if (!net::would_block(errno)) close_now();
                    return;
                }
                out.erase(0, static_cast<size_t>(n));
            }
        }

        void service(short revents) {
            if (overflowed) close_now();
            if (phase != Phase::closed && (revents & (POLLIN | POLLHUP | POLLERR))) read_input();
            flush();
            ended.clear();
            if (phase == Phase::closing && (out.empty() || Clock::now() >= close_by)) close_now();
        }
    };

    // Broadcasts go to every online user, line by line.
    struct BroadcastMonitor : Tnc::Monitor {
        explicit BroadcastMonitor(State& st) : server(st) {}
        void broadcast(std::string_view bytes) override {
            for (char c : bytes) {
                if (c == '\r' || c == '\n') {
                    if (!line.empty()) server.show_broadcast(line);
                    line.clear();
                } else if (line.size() < max_line) {
                    line.push_back(c);
                }
            }
        }
        State& server;
        std::string line;
    };

    explicit State(Tnc& t) : tnc(t), monitor(*this) { tnc.add_monitor(&monitor); }

    ~State() {
        tnc.remove_monitor(&monitor);
        for (auto& s : sessions) s->close_now();
        if (listen_fd >= 0) ::close(listen_fd);
    }

    void show_broadcast(const std::string& text) {
        std::string shown(broadcast_prefix);
        shown += text;
        shown += "\r";
        for (auto& s : sessions)
            if (s->phase == Session::Phase::online) s->show(shown);
    }

    // A call that another online session still uses stays reachable there.
    void release_call(Session* leaving) {
        tnc.remove_reachable(leaving->address.call);
        for (auto& s : sessions)
            if (s.get() != leaving && s->phase == Session::Phase::online && s->address.call == leaving->address.call)
                tnc.add_reachable(s->address.call, s.get());
    }

    void accept_new() {
        for (;;) {
            const int fd = net::accept_interactive(listen_fd);
            if (fd < 0) return;
            if (sessions.size() >= max_sessions) {
                static constexpr std::string_view full = "Too many users, try again later.\r\n";
                (void)::send(fd, full.data(), full.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            sessions.push_back(std::make_unique<Session>(*this, fd));
            sessions.back()->say(banner);
            sessions.back()->say(call_prompt);
        }
    }

    Tnc& tnc;
    BroadcastMonitor monitor;
    int listen_fd = -1;
    int port = -1;
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<pollfd> pump_fds;
};

UserServer::UserServer(Tnc& tnc) : s_(new State(tnc)) {}

UserServer::~UserServer() { delete s_; }

bool UserServer::listen(const std::string& host, int port, std::string* error) {
    if (s_->listen_fd >= 0) {
        *error = "already listening";
        return false;
    }
    const int fd = net::listen_tcp(host, port, error);
    if (fd < 0) return false;
    s_->listen_fd = fd;
    s_->port = net::bound_port(fd);
    return true;
}

int UserServer::port() const { return s_->port; }

void UserServer::add_poll_fds(std::vector<pollfd>& fds) const {
    if (s_->listen_fd >= 0) fds.push_back({s_->listen_fd, POLLIN, 0});
    for (const auto& s : s_->sessions) {
        if (s->phase == State::Session::Phase::closed) continue;
        fds.push_back({s->fd, static_cast<short>(POLLIN | (s->out.empty() ? 0 : POLLOUT)), 0});
    }
}

void UserServer::service(const std::vector<pollfd>& fds) {
    State& st = *s_;
    if (st.listen_fd >= 0 && (revents_of(fds, st.listen_fd) & POLLIN)) st.accept_new();
    for (auto& s : st.sessions)
        if (s->phase != State::Session::Phase::closed) s->service(revents_of(fds, s->fd));
    std::erase_if(st.sessions, [](const auto& s) { return s->phase == State::Session::Phase::closed; });
}

void UserServer::pump(int timeout_ms) {
    std::vector<pollfd>& fds = s_->pump_fds;
    fds.clear();
    add_poll_fds(fds);
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0)
        for (pollfd& p : fds) p.revents = 0;
    service(fds);
}

int UserServer::session_count() const { return static_cast<int>(s_->sessions.size()); }

} // namespace tncemu
