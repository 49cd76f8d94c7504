#include "tests/e2e/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_in(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

int ms_in(double seconds) { return seconds > 0 ? static_cast<int>(seconds * 1000) : 0; }

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The port of "127.0.0.1:PORT", else 0.
int local_port(const std::string& where) {
    const std::string local = "127.0.0.1:";
    return where.rfind(local, 0) == 0 ? std::atoi(where.c_str() + local.size()) : 0;
}

// Waits on nothing for a short while: the pause between polls of a state
// that has no descriptor to wait on (a child's exit, a growing log).
void short_pause() { ::poll(nullptr, 0, 10); }

} // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& dir) {
    log_ = dir + "/output.log";
    // Emptied before the child starts, so that no earlier run's output is read as this one's.
    write_file(log_, "");
    pid_ = ::fork();
    if (pid_ == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Nothing else of the test goes with the child: a socket the test
        // closes (a relay's end of a link) must close, whatever runs beside it.
        ::close_range(3, ~0U, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

Process::~Process() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Process::signal(int sig) {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

int Process::wait_exit(double seconds) {
    const auto deadline = deadline_in(seconds);
    while (status_ < 0) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = 1000;
            return -1;
        }
        short_pause();
    }
    return status_;
}

std::string Process::output() const { return read_file(log_); }

bool Process::wait_output(const std::string& text, double seconds) const {
    return wait_until([&] { return output().find(text) != std::string::npos; }, seconds);
}

bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto deadline = deadline_in(seconds);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        short_pause();
    }
    return true;
}

std::string make_temp_dir() {
    char name[] = "/tmp/meridan-e2e-XXXXXX";
    const char* dir = ::mkdtemp(name);
    return dir ? dir : "";
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

const char* const station_ini = "MyCall CZ0MER\nMyPwd ABCDEFGHIJKLMNOP\nSecretCall CZ0SEC\nNode1Call CZ0NOD\n";

std::string station_dir(const std::string& config) {
    const std::string dir = make_temp_dir();
    ::mkdir((dir + "/FLEXNET").c_str(), 0755);
    write_file(dir + "/FLEXNET/meridan.ini", config);
    return dir;
}

Emulator start_tncemu(const std::string& program, const std::vector<std::string>& tnc_args, const std::string& dir) {
    Emulator e;
    std::vector<std::string> argv{program, "--users-listen", "127.0.0.1:0"};
    argv.insert(argv.end(), tnc_args.begin(), tnc_args.end());
    e.process = std::make_unique<Process>(argv, dir);
    if (!e.process->wait_output("\n", 10)) return e;
    const std::string out = e.process->output();
    const std::string ready = out.substr(0, out.find('\n'));
    const std::string head = "tncemu: tnc on ", users = ", users on ";
    const size_t at = ready.rfind(users);
    if (ready.rfind(head, 0) != 0 || at == std::string::npos) return e;
    e.tnc_at = ready.substr(head.size(), at - head.size());
    e.tnc_port = local_port(e.tnc_at);
    e.users_port = local_port(ready.substr(at + users.size()));
    return e;
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

int emulator_users_port(const Process& station, double seconds) {
    const std::string head = "meridan: radio users on ";
    const auto deadline = deadline_in(seconds);
    for (;;) {
        const std::string out = station.output();
        const size_t at = out.find(head);
        const size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) return local_port(out.substr(at + head.size(), end - at - head.size()));
        if (Clock::now() >= deadline) return 0;
        short_pause();
    }
}

int listen_silently(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool Client::connect_to(int port, double seconds) {
    close();
    socket_ = true;
    const auto deadline = deadline_in(seconds);
    for (;;) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        ::close(fd_);
        fd_ = -1;
        if (Clock::now() >= deadline) return false;
        short_pause();
    }
}

bool Client::open_tty(const std::string& path) {
    close();
    socket_ = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw{};
    if (fd_ < 0 || ::tcgetattr(fd_, &raw) != 0) return false;
    ::cfmakeraw(&raw);
    return ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

Client::~Client() { close(); }

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = false;
}

void Client::abort() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

bool Client::send(std::string_view bytes, double seconds) {
    const auto deadline = deadline_in(seconds);
    while (!bytes.empty()) {
        // Without SIGPIPE, so that a closed peer fails the test instead of ending it.
        const ssize_t n = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                  : ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
    }
    return true;
}

std::string Client::read_some(double seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (ended() || ::poll(&p, 1, ms_in(seconds)) <= 0) return "";
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = true;
    return "";
}

bool Client::read_until(const std::string& text, double seconds) {
    const auto deadline = deadline_in(seconds);
    while (received_.find(text) == std::string::npos) {
        if (ended() || Clock::now() >= deadline) return false;
        received_ += read_some(ms_left(deadline) / 1000.0);
    }
    return true;
}

bool Client::closed_by_peer(double seconds) {
    const auto deadline = deadline_in(seconds);
    while (!ended()) {
        if (Clock::now() >= deadline) return false;
        received_ += read_some(ms_left(deadline) / 1000.0);
    }
    return true;
}

std::string answer_over_the_emulator(const std::string& meridan, const std::string& line) {
    const std::string dir = station_dir();
    Process station({meridan, "--tnc", "emulator:0"}, dir);
    const int users_port = emulator_users_port(station);
    Client user;
    if (users_port == 0 || !station.wait_output("Hlavni program, konec Alt-X", 10) || !user.connect_to(users_port, 10))
        return "";
    user.send("CZ1USR\r\n");
    if (!user.read_until("\"Quit\" konec\r\n", 10)) return "";
    user.received().clear();
    user.send(line + "\r\n");
    user.read_until("\r\n->\r\n", 10);
    std::string answer;
    for (size_t i = 0; i < user.received().size(); ++i) {
        const char c = user.received()[i];
        if (!(c == '\n' && i > 0 && user.received()[i - 1] == '\r')) answer.push_back(c);
    }
    station.signal(SIGTERM);
    station.wait_exit(5);
    return answer;
}

} // namespace e2e
