// Telnet users: each TCP session is one radio station of the emulated TNC.
#pragma once

#include <poll.h>

#include <string>
#include <vector>

#include "tncemu/tnc.h"

namespace tncemu {

class UserServer {
public:
    explicit UserServer(Tnc& tnc);
    ~UserServer();
    UserServer(const UserServer&) = delete;
    UserServer& operator=(const UserServer&) = delete;

    // Listens on host:port (port 0 picks one); false with *error set on failure.
    bool listen(const std::string& host, int port, std::string* error);
    int port() const; // the bound port

    // For a caller's own poll loop: add this server's descriptors, then hand
    // back the same array after poll() so that it serves what is ready.
    void add_poll_fds(std::vector<pollfd>& fds) const;
    void service(const std::vector<pollfd>& fds);
    // poll() this server alone for at most timeout_ms and serve what is ready.
    void pump(int timeout_ms);

    int session_count() const;

private:
    struct State;
    State* s_;
};

} // namespace tncemu
