// The tncemu program as a station and telnet users meet it: its TNC side over
// TCP and over a pty, its users over telnet, its end on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/unit/tncemu_host_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using tncemu_test::HostClient;

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits at most wait_ms for input on fd and returns what is there; *closed
// is set at end of stream.
std::string read_some(int fd, int wait_ms, bool* closed = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return "";
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    if ((n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) && closed != nullptr) *closed = true;
    return "";
}

// Sockets are written without SIGPIPE, so that a closed peer fails the test
// instead of ending it.
bool write_all(int fd, std::string_view bytes) {
    struct stat st {};
    const bool socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        const ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
    }
    return true;
}

int connect_tcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, 3000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A byte stream on a descriptor, closed at the end.
class Stream {
public:
    explicit Stream(int fd) : fd_(fd) {}
    ~Stream() {
        if (fd_ >= 0) close(fd_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int fd() const { return fd_; }
    bool send(std::string_view bytes) { return write_all(fd_, bytes); }
    bool wait_for(std::string_view text, int timeout_ms = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.find(text) == std::string::npos && !closed && ms_left(deadline) > 0)
            seen += read_some(fd_, ms_left(deadline), &closed);
        return seen.find(text) != std::string::npos;
    }
    bool wait_closed(int timeout_ms = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed && ms_left(deadline) > 0) seen += read_some(fd_, ms_left(deadline), &closed);
        return closed;
    }
    HostClient host() {
        return HostClient([this](std::string_view b) { send(b); },
                          [this](int wait_ms) { return read_some(fd_, wait_ms, &closed); },
                          [this] { return closed; });
    }

    std::string seen;
    bool closed = false;

private:
    int fd_;
};

// The program, started with its ready line read, stopped with SIGTERM.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>(TNCEMU_BIN)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TNCEMU_BIN, argv.data());
            _exit(127);
        }
        close(out[1]);
        stdout_fd_ = out[0];
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        bool closed = false;
        while (ready.find('\n') == std::string::npos && !closed && ms_left(deadline) > 0)
            ready += read_some(stdout_fd_, ms_left(deadline), &closed);
        std::smatch m;
        static const std::regex form(R"(tncemu: tnc on (.+), users on 127\.0\.0\.1:(\d+)\n)");
        if (std::regex_search(ready, m, form)) {
            tnc_at = m[1];
            users_port = std::stoi(m[2]);
            const size_t colon = tnc_at.rfind(':');
            if (tnc_at.rfind("127.0.0.1:", 0) == 0) tnc_port = std::stoi(tnc_at.substr(colon + 1));
        }
    }

    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_fd_ >= 0) close(stdout_fd_);
    }

    // SIGTERM; the exit status, or -1 when the program did not end in time.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (ms_left(deadline) == 0) return -1;
            read_some(stdout_fd_, 20); // wakes at once when the program's stdout closes
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string ready, tnc_at;
    int tnc_port = -1, users_port = -1;

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    bool exited_ = false;
};

std::unique_ptr<Stream> logged_in_user(int port, const std::string& call) {
    auto user = std::make_unique<Stream>(connect_tcp(port));
    EXPECT_TRUE(user->wait_for("Your call"));
    user->send(call + "\r\n");
    return user;
}

// Selects channel n until its status line shows a station or none (logins
// and leaving users are served asynchronously); returns the last selection.
HostClient::Selection wait_status(HostClient& host, int n, bool connected) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    HostClient::Selection s;
    do {
        s = host.select(n);
        host.drain(20);
    } while (s.status.connected != connected && ms_left(deadline) > 0);
    host.select(0);
    host.drain(20);
    return s;
}

// Selects channel n (and 0 again) until the line has arrived for it.
bool wait_line_on(HostClient& host, int n, const std::string& line) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (ms_left(deadline) > 0) {
        host.select(n);
        while (auto l = host.line(30))
            if (*l == line) return true;
        host.select(0);
        host.drain(10);
    }
    return false;
}

void talk_through(HostClient& host, int users_port, const std::string& call, const std::string& expect_status) {
    auto user = logged_in_user(users_port, call);
    ASSERT_TRUE(user->wait_for("Welcome\r\n"));
    const auto sel = wait_status(host, 1, true);
    EXPECT_EQ(sel.banner, "* CHANNEL 1 *");
    EXPECT_EQ(sel.status_line, expect_status);

    user->send("hello\r\n");
    EXPECT_TRUE(wait_line_on(host, 1, "hello"));
    host.data("answer\r");
    EXPECT_TRUE(user->wait_for("answer\r\n"));
    EXPECT_GE(host.disconnect_until_confirmed(1, 20, 50), 1);
    EXPECT_TRUE(user->wait_closed());
}

TEST(TncemuProgram, ServesAHostOverTcpAndTelnetUsers) {
    Program tncemu({"--tnc-listen", "0", "--users-listen", "127.0.0.1:0"});
    ASSERT_GT(tncemu.tnc_port, 0) << tncemu.ready;
    ASSERT_GT(tncemu.users_port, 0) << tncemu.ready;

    Stream line(connect_tcp(tncemu.tnc_port));
    HostClient host = line.host();
    host.command("I CZ0MER");
    EXPECT_TRUE(host.line());
    host.command("U 1 Welcome");

    // One host at a time: a second connection is refused, the first goes on.
    Stream second(connect_tcp(tncemu.tnc_port));
    EXPECT_TRUE(second.wait_closed());
    EXPECT_EQ(host.select(0).status_line, "* CHANNEL NOT CONNECTED *");

    {
        auto user = logged_in_user(tncemu.users_port, "cz1abc-3 via cz1nod cz1no2");
        const tncemu_test::Status status = wait_status(host, 1, true).status;
        EXPECT_EQ(status.call, "CZ1ABC");
        EXPECT_EQ(status.ssid, "3");
        EXPECT_EQ(status.path, "CZ1NOD CZ1NO2");
    }
    EXPECT_FALSE(wait_status(host, 1, false).status.connected); // the user left

    talk_through(host, tncemu.users_port, "CZ1XYZ", "* CZ1XYZ *");
    EXPECT_EQ(tncemu.stop(), 0);
}

TEST(TncemuProgram, SurvivesBadInputAndAHostDroppingMidCommand) {
    Program tncemu({"--tnc-listen", "127.0.0.1:0", "--users-listen", "0"});
    ASSERT_GT(tncemu.tnc_port, 0) << tncemu.ready;
    {
        Stream line(connect_tcp(tncemu.tnc_port));
        std::string junk;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 256; ++c) junk.push_back(static_cast<char>(c));
        junk += "\x1bI" + std::string(5000, 'A') + "\r\x1bZ\r\x1bS 99\r\x1bS";
        ASSERT_TRUE(line.send(junk));
        // A telnet user who sends garbage and resets the connection.
        Stream user(connect_tcp(tncemu.users_port));
        user.send(std::string("\xff\xfa\xff\xff\x00\r\n\xff", 8) + std::string(10000, '\x01'));
        linger hard{1, 0};
        setsockopt(user.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

    // The next host starts clean: its first bytes are the answer to its selection.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::optional<HostClient::Selection> sel;
    while (!sel && ms_left(deadline) > 0) {
        Stream line(connect_tcp(tncemu.tnc_port));
        HostClient host = line.host();
        auto s = host.select(0, 500);
        if (s.answered) sel = s;
    }
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->banner, "* CHANNEL 0 *");
    EXPECT_EQ(sel->status_line, "* CHANNEL NOT CONNECTED *");
    EXPECT_EQ(tncemu.stop(), 0);
}

TEST(TncemuProgram, ServesAHostOverAPty) {
    char dir_template[] = "/tmp/tncemu-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string path = std::string(dir_template) + "/tnc";
    {
        Program tncemu({"--tnc-pty", path, "--users-listen", "0"});
        ASSERT_GT(tncemu.users_port, 0) << tncemu.ready;
        EXPECT_EQ(tncemu.tnc_at, "pty:" + path);
        Stream line(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_GE(line.fd(), 0);
        termios raw{};
        tcgetattr(line.fd(), &raw);
        cfmakeraw(&raw);
        tcsetattr(line.fd(), TCSANOW, &raw);
        HostClient host = line.host();
        host.command("U 1 Welcome");
        EXPECT_TRUE(host.select(0).answered);
        talk_through(host, tncemu.users_port, "CZ1PTY-1", "* CZ1PTY-1 *");
        EXPECT_EQ(tncemu.stop(), 0);
    }
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0); // the link is gone
    rmdir(dir_template);
}

} // namespace
