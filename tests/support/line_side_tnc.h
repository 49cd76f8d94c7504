// A TNC's line side on a TCP port for the driver tests: one host at a time,
// served by a thread of its own, as a real TNC runs beside the station. What
// the TNC makes of the host's bytes is the owner's (tncemu's host mode or
// AGW side, or a test playing the far end); it runs under the lock that
// with() takes, so the test may act on the same state between turns.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class LineSideTnc {
public:
    // exchange: the bytes the host sent (maybe none: called on every turn),
    // returning what goes to the host; hung_up: hang_up() broke the line,
    // and what it carried is forgotten. Both run on the serving thread under the
    // lock. A host that closes the line leaves the TNC as it was.
    LineSideTnc(std::function<std::string(std::string_view)> exchange, std::function<void()> hung_up)
        : exchange_(std::move(exchange)), hung_up_(std::move(hung_up)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_fd_, 4) == 0 &&
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LineSideTnc() {
        stop_ = true;
        thread_.join();
        if (host_fd_ >= 0) ::close(host_fd_);
        ::close(listen_fd_);
    }
    LineSideTnc(const LineSideTnc&) = delete;
    LineSideTnc& operator=(const LineSideTnc&) = delete;

    int port() const { return port_; }
    // Acts on the owner's state between the serving thread's turns.
    template <typename Act>
    void with(Act act) {
        std::lock_guard lock(mutex_);
        act();
    }
    // The line to the host breaks; the next host is taken.
    void hang_up() { hang_up_ = true; }
    size_t bytes_from_host() const { return from_host_; }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
            if (host_fd_ >= 0) fds.push_back({host_fd_, POLLIN, 0});
            poll(fds.data(), fds.size(), 2);
            if (hang_up_.exchange(false) && host_fd_ >= 0) {
                end_line();
                std::lock_guard lock(mutex_);
                hung_up_();
            }
            if (host_fd_ < 0) {
                host_fd_ = accept(listen_fd_, nullptr, nullptr);
                if (host_fd_ < 0) continue;
                ++connections_;
            }
            char buf[4096];
            const ssize_t n = recv(host_fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                end_line();
                continue;
            }
            const std::string_view in(buf, n > 0 ? static_cast<size_t>(n) : 0);
            std::string out;
            {
                std::lock_guard lock(mutex_);
                out = exchange_(in);
            }
            from_host_ += in.size();
            if (!out.empty()) (void)!send(host_fd_, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }

    void end_line() {
        ::close(host_fd_);
        host_fd_ = -1;
    }

    std::function<std::string(std::string_view)> exchange_;
    std::function<void()> hung_up_;
    std::mutex mutex_;
    int listen_fd_ = -1;
    int host_fd_ = -1; // the serving thread's own
    int port_ = 0;
    std::atomic<bool> stop_{false}, hang_up_{false};
    std::atomic<size_t> from_host_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace test_support
