// tncemu: the emulated terminal-mode TNC as a program. Its host side (the
// TNC's serial line) is a TCP port or a pseudo-terminal; its radio users are
// telnet sessions.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ax25/ax25_frame.h"
#include "tncemu/agw.h"
#include "tncemu/box.h"
#include "tncemu/host_mode.h"
#include "tncemu/kiss_side.h"
#include "tncemu/net.h"
#include "tncemu/tnc.h"
#include "tncemu/user_server.h"

namespace {

constexpr const char* usage_text = R"usage(usage: tncemu [--tnc-listen [HOST:]PORT | --tnc-pty PATH]
              [--users-listen [HOST:]PORT] [--no-extended-poll]
              [--agw | --kiss [--kiss-call CALL]]
              [--link-failure-delay SECONDS]
              [--box CALL --box-password TEXT [--box-mail-dir DIR]]

An emulated terminal-mode TNC with channels 0 to 10 for running the station
without a radio.

  --tnc-listen [HOST:]PORT  the TNC's serial line as a TCP port; one host at a
                            time, further connections are refused while one is
                            active (default 127.0.0.1:6301)
  --tnc-pty PATH            the serial line as a pseudo-terminal in raw mode;
                            PATH becomes a symlink to it, removed at exit
  --users-listen [HOST:]PORT  radio users log in by telnet here
                            (default 127.0.0.1:6300)
  --box CALL                a packet mailbox reachable by CALL on any channel
                            through any node path (the station's mail box)
  --box-password TEXT       the password whose characters its login
                            challenge asks for (required with --box)
  --box-mail-dir DIR        received mails are written there, one file each
                            (mail-0001.txt, ...)
  --link-failure-delay SECONDS  a connect request to a station that does not
                            answer fails with LINK FAILURE after this long
                            (default 0: at once); the channel is taken meanwhile
  --no-extended-poll        in host mode, refuse the poll on channel 255 as a
                            TNC without it does
  --agw                     the TNC port speaks the AGW protocol, as a soft
                            TNC such as Direwolf does, instead of the serial
                            line's terminal and host mode
  --kiss                    the TNC port is a KISS TNC: the host runs its own
                            AX.25 and sends and gets bare AX.25 frames; every
                            emulated station runs an AX.25 data link of its own
  --kiss-call CALL          with --kiss, the call radio users connect to
                            (default: the first source call heard from the host)
  --help                    this text
  --version                 the version

Addresses bind to 127.0.0.1 unless a host is given; port 0 picks a free port.
Exit status: 0 after SIGTERM or SIGINT, 1 when the host fails it (a port or
the pty that cannot be opened), 2 bad options.
When ready, one line names the actual addresses:
  tncemu: tnc on HOST:PORT, users on HOST:PORT  (with a pty: tnc on pty:PATH)
SIGTERM and SIGINT end the program.

Host side: ESC, a letter, arguments and CR is a command; other bytes are data
for the selected channel (channel 0: broadcasts). S n selects channel n and
answers "* CHANNEL n *" and the status line ("* CHANNEL NOT CONNECTED *",
"* CALL-SSID via NODE NODE *"), then what arrived for it meanwhile: what the
radio side does on its own (a station's packets, its connect and disconnect)
waits for the next selection of its channel, even while it is selected, so the
host reads nothing but answers to its own commands. I CALL sets
the channel's own call, C CALL [via] [NODE ...] connects (channel 0: sets the
broadcast destination), D disconnects, U 1 TEXT sets the connect text, V shows
the version; Y, O and M are accepted. Lines end in CR LF; there is no echo.

Host mode: ESC JHOST1 CR enters the firmware's host mode, JHOST0 leaves it.
Frames are channel, kind (0 information, 1 command), length - 1 and the
bytes; each gets one answer frame (channel, code, text or data). G polls a
channel for one item (link status, code 3; a station's data, code 7, lines
ending in CR alone), G on channel 255 lists the channels with something
waiting. The TNC stays in host mode when its host goes away.

AGW: frames of a 36-byte header (port, kind, PID, call from, call to, data
length) and the data. R version, G ports, X and x register and unregister a
call, C and v (via nodes) connect, D data, d disconnect, M and V (via nodes)
UI frames (broadcasts), Y and y outstanding frames (always 0), k raw frames
(a user's connect is shown as its SABM). A radio user connects to the first
registered call: "C" with "*** CONNECTED To Station CALL", then "D" frames
(lines end in CR alone) and "d" when the link ends. When the application
goes away its links end and its calls are forgotten.

KISS: frames FEND, type, data, FEND (FEND and FESC escaped), on port 0. A data
frame is an AX.25 frame for the air: a station it is addressed to answers it
(an emulated node repeats it through any path), and the host gets every frame
the stations send, with the H bit of each node in their path set, never its
own. A radio user's SABM goes to the KISS call; the box and the users waiting
to be called answer the host's SABM. UI frames are the broadcasts; TX delay,
persistence, slot time, TX tail and full duplex are kept. The stations' timers
(T1, T3, N2 tries) run as on a 1200 bit/s channel; a host that goes away ends
no link.

Radio users: a telnet session gives its call (CALL, CALL-SSID, optionally
"via NODE ..." to pretend a node path) and is connected on the first free
channel 1 to 8; given as "CALL wait" (path words allowed before it), the
session does not connect but waits to be called, as a station off the air
until the station calls it out. Broadcasts are shown as "[INFO] " and the line. The station may
connect out to an online user by its call: "*** connected (channel n)"; the
user's lines then go to the newest link. "*** disconnected (channel n)" ends a
link; the session closes with its last one.
)usage";

constexpr size_t host_input_pause = size_t{64} * 1024; // unsent output above which host input waits
constexpr size_t host_output_max = size_t{1024} * 1024;

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const int saved = errno;
    const char c = 1;
    (void)!write(signal_pipe[1], &c, 1);
    errno = saved;
}

bool install_signals() {
    if (pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

struct Options {
    std::string tnc_host = "127.0.0.1";
    int tnc_port = 6301;
    std::string pty_path;
    std::string users_host = "127.0.0.1";
    int users_port = 6300;
    std::string box_call, box_password, box_mail_dir;
    double link_failure_seconds = 0;
    bool extended_poll = true;
    bool agw = false;
    bool kiss = false;
    ax25::Call kiss_call;
};

bool parse_seconds(const std::string& text, double* seconds) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value >= 0 && value <= 3600)) return false;
    *seconds = value;
    return true;
}

enum class Asked { run, help, version };

// False on a bad option; *asked tells whether --help or --version was given.
bool parse_options(int argc, char** argv, Options* o, Asked* asked) {
    tncemu::Address box_address;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "--version") {
            *asked = arg == "--help" ? Asked::help : Asked::version;
            return true;
        }
        if (arg == "--no-extended-poll") {
            o->extended_poll = false;
            continue;
        }
        if (arg == "--agw" || arg == "--kiss") {
            (arg == "--agw" ? o->agw : o->kiss) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tncemu: unknown option or missing value: %s\n", arg.c_str());
            return false;
        }
        const std::string value = argv[++i];
        bool good = true;
        if (arg == "--tnc-listen")
            good = tncemu::net::parse_endpoint(value, &o->tnc_host, &o->tnc_port);
        else if (arg == "--users-listen")
            good = tncemu::net::parse_endpoint(value, &o->users_host, &o->users_port);
        else if (arg == "--tnc-pty")
            o->pty_path = value;
        else if (arg == "--box")
            good = tncemu::parse_address(value, &box_address) && box_address.path.empty();
        else if (arg == "--box-password")
            o->box_password = value;
        else if (arg == "--box-mail-dir")
            o->box_mail_dir = value;
        else if (arg == "--link-failure-delay")
            good = parse_seconds(value, &o->link_failure_seconds);
        else if (arg == "--kiss-call")
            good = ax25::parse_call(value, &o->kiss_call);
        else
            good = false;
        if (!good || (arg == "--tnc-pty" && value.empty())) {
            std::fprintf(stderr, "tncemu: bad option %s %s\n", arg.c_str(), value.c_str());
            return false;
        }
    }
    o->box_call = box_address.call;
    if (o->box_call.empty() != o->box_password.empty() || (o->box_call.empty() && !o->box_mail_dir.empty())) {
        std::fprintf(stderr, "tncemu: --box and --box-password go together (and --box-mail-dir with them)\n");
        return false;
    }
    if ((o->agw && o->kiss) || (!o->kiss && !o->kiss_call.base.empty())) {
        std::fprintf(stderr, "tncemu: --agw or --kiss, and --kiss-call only with --kiss\n");
        return false;
    }
    return true;
}

// The TNC's serial line: one TCP host at a time, or the master of a pty.
class HostLine {
public:
    explicit HostLine(tncemu::LineSide& host) : host_(host) {}
    ~HostLine() {
        drop_host();
        if (listen_fd_ >= 0) close(listen_fd_);
        if (master_fd_ >= 0) close(master_fd_);
        if (slave_fd_ >= 0) close(slave_fd_);
        if (!pty_path_.empty() && read_link(pty_path_) == slave_name_) unlink(pty_path_.c_str());
    }

    bool open_tcp(const std::string& host, int port, std::string* where) {
        std::string error;
        listen_fd_ = tncemu::net::listen_tcp(host, port, &error);
        if (listen_fd_ < 0) {
            std::fprintf(stderr, "tncemu: tnc on %s:%d: %s\n", host.c_str(), port, error.c_str());
            return false;
        }
        *where = host + ":" + std::to_string(tncemu::net::bound_port(listen_fd_));
        return true;
    }

    // The pty stays open on both ends, so that a host opening and closing
    // the slave never leaves the master hung up.
    bool open_pty(const std::string& path, std::string* where) {
        if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "tncemu: openpty: %s\n", std::strerror(errno));
            return false;
        }
        termios raw{};
        tcgetattr(slave_fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_fd_, TCSANOW, &raw);
        tncemu::net::set_nonblocking(master_fd_);
        fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
        slave_name_ = ptsname(master_fd_);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "tncemu: %s exists and is not a symlink\n", path.c_str());
            return false;
        }
        unlink(path.c_str());
        if (symlink(slave_name_.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "tncemu: symlink %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        pty_path_ = path;
        host_fd_ = master_fd_;
        *where = "pty:" + path;
        return true;
    }

    void add_poll_fds(std::vector<pollfd>& fds) const {
        if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
        if (host_fd_ < 0) return;
        short events = out_.size() < host_input_pause ? POLLIN : 0;
        if (!out_.empty()) events |= POLLOUT;
        fds.push_back({host_fd_, events, 0});
    }

    void service(const std::vector<pollfd>& fds) {
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == listen_fd_)
                accept_host();
            else if (p.fd == host_fd_ && (p.revents & (POLLIN | POLLHUP | POLLERR)))
                read_host();
        }
    }

    // Hands what the TNC has for its host to the line; with no host on the
    // line it is lost, as on a serial line with nothing attached.
    void flush() {
        std::string pending = host_.read_all();
        if (host_fd_ < 0) return;
        if (out_.size() + pending.size() <= host_output_max) out_ += pending;
        while (!out_.empty()) {
            const ssize_t n = write(host_fd_, out_.data(), out_.size());
            if (n < 0) {
                if (!tncemu::net::would_block(errno)) drop_host();
                return;
            }
            out_.erase(0, static_cast<size_t>(n));
        }
    }

private:
    static std::string read_link(const std::string& path) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
    }

    void accept_host() {
        const int fd = tncemu::net::accept_interactive(listen_fd_);
        if (fd < 0) return;
        if (host_fd_ >= 0) {
            close(fd); // one host at a time
            return;
        }
        host_fd_ = fd;
    }

    void read_host() {
        char buffer[4096];
        const ssize_t n = read(host_fd_, buffer, sizeof buffer);
        if (n > 0) {
            host_.write(std::string_view(buffer, static_cast<size_t>(n)));
        } else if (n == 0 || (!tncemu::net::would_block(errno) && errno != EIO)) {
            drop_host();
        }
    }

    // A TCP host went away: the TNC forgets its half-received command (in
    // host mode it stays in step with the frame it was receiving).
    void drop_host() {
        if (host_fd_ < 0 || host_fd_ == master_fd_) return;
        close(host_fd_);
        host_fd_ = -1;
        out_.clear();
        host_.reset();
    }

    tncemu::LineSide& host_;
    int listen_fd_ = -1;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int host_fd_ = -1;
    std::string slave_name_;
    std::string pty_path_;
    std::string out_;
};

int run(const Options& o) {
    if (!install_signals()) {
        std::fprintf(stderr, "tncemu: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    tncemu::Tnc tnc;
    tnc.set_link_failure_delay(std::chrono::milliseconds(static_cast<long>(o.link_failure_seconds * 1000)));
    tncemu::HostSide host_mode(tnc, o.extended_poll);
    tncemu::AgwSide agw(tnc);
    tncemu::KissSide kiss(tnc, o.kiss_call);
    HostLine line(o.kiss  ? static_cast<tncemu::LineSide&>(kiss)
                  : o.agw ? static_cast<tncemu::LineSide&>(agw)
                          : host_mode);
    std::string tnc_where;
    if (!(o.pty_path.empty() ? line.open_tcp(o.tnc_host, o.tnc_port, &tnc_where)
                             : line.open_pty(o.pty_path, &tnc_where)))
        return 1;
    std::unique_ptr<tncemu::Box> box;
    if (!o.box_call.empty()) {
        box = std::make_unique<tncemu::Box>(tnc, o.box_call, o.box_password);
        if (!o.box_mail_dir.empty()) box->on_mail(tncemu::mail_directory(o.box_mail_dir));
    }
    tncemu::UserServer users(tnc);
    std::string error;
    if (!users.listen(o.users_host, o.users_port, &error)) {
        std::fprintf(stderr, "tncemu: users on %s:%d: %s\n", o.users_host.c_str(), o.users_port, error.c_str());
        return 1;
    }
    std::printf("tncemu: tnc on %s, users on %s:%d\n", tnc_where.c_str(), o.users_host.c_str(), users.port());
    std::fflush(stdout);

    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({signal_pipe[0], POLLIN, 0});
        line.add_poll_fds(fds);
        users.add_poll_fds(fds);
        if (poll(fds.data(), fds.size(), kiss.wait_ms(1000)) < 0) {
            if (errno != EINTR) return 1;
            for (pollfd& p : fds) p.revents = 0;
        }
        if (fds[0].revents & POLLIN) break;
        line.service(fds);
        users.service(fds);
        line.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    Asked asked = Asked::run;
    if (!parse_options(argc, argv, &options, &asked)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    if (asked == Asked::help) std::fputs(usage_text, stdout);
    if (asked == Asked::version) std::printf("tncemu %s\n", MERIDAN_VERSION);
    if (asked != Asked::run) return 0;
    return run(options);
}
