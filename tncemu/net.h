// Small socket helpers of the emulator's servers.
#pragma once

#include <string>
#include <string_view>

namespace tncemu::net {

// "PORT", "HOST:PORT" or "[V6ADDR]:PORT"; the host is 127.0.0.1 when not given.
bool parse_endpoint(std::string_view text, std::string* host, int* port);

// A non-blocking listening TCP socket on host:port (port 0 picks a free one);
// -1 with *error set on failure.
int listen_tcp(const std::string& host, int port, std::string* error);

// The local port a socket is bound to, -1 when unknown.
int bound_port(int fd);

bool set_nonblocking(int fd);

// A non-blocking call's error that only means "not now" (nothing to read, no
// room to write, or interrupted): the descriptor is still good.
bool would_block(int err);

// Accepts a connection, non-blocking and without Nagle's delay: the traffic
// is short lines that someone waits for. -1 when none is pending.
int accept_interactive(int listen_fd);

} // namespace tncemu::net
