#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/keyboard.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "tests/support/platform_linux_test_support.h"

using platform_linux_test::Pty;
using platform_linux_test::wait_until;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The back end in a child process whose controlling terminal and stdin is
// the slave of a pty; the test holds the master and watches the terminal's
// mode from outside.
class TerminalChild : public ::testing::Test {
protected:
    void SetUp() override { pty_.emplace(); }
    void TearDown() override { finish(); }

    // Runs body in the child after terminal_init; the child reports "r"
    // (ready) and waits for go() before running it.
    void start(void (*body)(int report_fd)) {
        ASSERT_GE(pty_->master, 0);
        ASSERT_EQ(pipe(to_child_), 0);
        ASSERT_EQ(pipe(from_child_), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            alarm(20); // a child never outlives a stuck test
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core); // the crashes below leave no core files
            setsid();
            ioctl(pty_->slave, TIOCSCTTY, 0);
            dup2(pty_->slave, STDIN_FILENO);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO); // a sanitizer's report of the crashes below is expected
            linux_platform::terminal_init();
            char go = 0;
            if (write(from_child_[1], "r", 1) != 1 || read(to_child_[0], &go, 1) != 1) _exit(90);
            body(from_child_[1]);
            _exit(0);
        }
        close_fd(to_child_[0]);
        close_fd(from_child_[1]);
        ASSERT_EQ(from_child(), "r");
    }

    void go() { ASSERT_EQ(write(to_child_[1], "g", 1), 1); }

    // What the child reports, up to want bytes, its end or the time limit.
    std::string from_child(size_t want = 1) {
        std::string got;
        wait_until([&] {
            pollfd p{from_child_[0], POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            char buf[64];
            ssize_t n = read(from_child_[0], buf, sizeof buf);
            if (n <= 0) return true;
            got.append(buf, static_cast<size_t>(n));
            return got.size() >= want;
        });
        return got;
    }

    // The child's wait status, or -1 if it does not end in time.
    int wait_child() {
        int status = -1;
        bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (ended) pid_ = -1;
        return ended ? status : -1;
    }

    tcflag_t local_modes() {
        termios t{};
        tcgetattr(pty_->slave, &t);
        return t.c_lflag;
    }

    // Ends a child still running and starts afresh with a new terminal.
    void finish() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        for (int* fd : {&to_child_[0], &to_child_[1], &from_child_[0], &from_child_[1]}) close_fd(*fd);
    }
    void restart_with_new_terminal() {
        finish();
        pty_.emplace();
    }

    static void close_fd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    std::optional<Pty> pty_;
    int to_child_[2] = {-1, -1};
    int from_child_[2] = {-1, -1};
    pid_t pid_ = -1;
};

namespace {

void report(int fd, const std::string& text) {
    if (write(fd, text.data(), text.size()) < 0) _exit(91);
}

void* inaccessible_page() { return mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }

bool ended_normally(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

} // namespace

TEST_F(TerminalChild, RawModeReadsKeysAndNormalExitRestoresTheTerminal) {
    const tcflag_t before = local_modes();
    ASSERT_TRUE(before & ICANON);
    start([](int report_fd) {
        std::string codes;
        wait_until([&] {
            while (pf_key_waiting()) codes += std::to_string(pf_read_key()) + " ";
            return codes.size() >= 8;
        });
        report(report_fd, codes);
        std::exit(0); // the terminal comes back through the exit handler
    });
    const tcflag_t raw = local_modes();
    EXPECT_FALSE(raw & (ICANON | ECHO)) << "no line editing and no echo";
    EXPECT_TRUE(raw & ISIG) << "Ctrl-C still raises SIGINT";
    ASSERT_EQ(write(pty_->master, "a\x1bx", 3), 3); // no line end: only raw mode delivers these
    go();
    EXPECT_EQ(from_child(8), "97 0 45 ");
    EXPECT_TRUE(ended_normally(wait_child(), 0));
    EXPECT_EQ(local_modes(), before);
}

TEST_F(TerminalChild, CrashAndRestartRestoreTheTerminal) {
    struct Case {
        const char* name;
        void (*end)(int);
        int exit_code; // -1: must end abnormally (a signal, or a sanitizer's report)
    } cases[] = {
        {"abort", [](int) { std::abort(); }, -1},
        {"kill -SEGV", [](int) { raise(SIGSEGV); }, -1},
        {"a fault", [](int) { *static_cast<volatile int*>(inaccessible_page()) = 1; }, -1},
        {"Ctrl-\\ (SIGQUIT)", [](int) { raise(SIGQUIT); }, -1},
        {"restart", [](int) { pf_restart(); }, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_with_new_terminal();
        const tcflag_t before = local_modes();
        start(c.end);
        ASSERT_FALSE(local_modes() & ICANON);
        go();
        const int status = wait_child();
        ASSERT_NE(status, -1);
        if (c.exit_code >= 0) {
            EXPECT_TRUE(ended_normally(status, c.exit_code));
        } else {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(local_modes(), before);
    }
}

TEST_F(TerminalChild, StopSignalsRequestAStopAndDoNotEndTheProcess) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        restart_with_new_terminal();
        static int signal_to_raise;
        signal_to_raise = sig; // the child is a copy: it sees the value set before fork
        start([](int report_fd) {
            report(report_fd, pf_stop_requested() ? "early " : "clear ");
            raise(signal_to_raise);
            report(report_fd, pf_stop_requested() ? "stop" : "none");
        });
        go();
        EXPECT_EQ(from_child(10), "clear stop");
        EXPECT_TRUE(ended_normally(wait_child(), 0));
    }
}

TEST(Keyboard, NoTerminalMeansNoKeys) {
    // The test runner's stdin is not the test's terminal: open a pipe as stdin.
    int saved = dup(STDIN_FILENO);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    dup2(p[0], STDIN_FILENO);
    ASSERT_EQ(write(p[1], "\x1bx", 2), 2);
    EXPECT_FALSE(linux_platform::keyboard_open());
    EXPECT_FALSE(pf_key_waiting());
    dup2(saved, STDIN_FILENO);
    for (int fd : {saved, p[0], p[1]}) close(fd);
}
