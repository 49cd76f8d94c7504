// Child processes and sockets for the end-to-end tests: every wait has a deadline.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class Process {
public:
    // Starts argv[0] in dir with stdin from /dev/null and stdout+stderr to a file.
    Process(const std::vector<std::string>& argv, const std::string& dir);
    ~Process(); // kills it if still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void signal(int sig);
    // The exit status, or -1 when it has not ended within the time (it is then killed).
    int wait_exit(double seconds);
    std::string output() const;
    // Waits until the output contains text; false at the deadline.
    bool wait_output(const std::string& text, double seconds) const;
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;
    std::string log_;
};

std::string make_temp_dir();
void write_file(const std::string& path, const std::string& text);
int free_tcp_port();
// A listening socket on 127.0.0.1 that never answers (a silent TNC); the
// caller closes it.
int listen_silently(int* port);

// The tncemu program on ports of its own choosing, read from its ready line
// ("tncemu: tnc on WHERE, users on HOST:PORT"), so that no other test can take
// them in between. A port is 0 when the line did not come or did not name it.
struct Emulator {
    std::unique_ptr<Process> process;
    int tnc_port = 0;
    int users_port = 0;
};
Emulator start_tncemu(const std::string& program, const std::vector<std::string>& tnc_args, const std::string& dir);

// A TCP client with bounded reads.
class Client {
public:
    bool connect_to(int port, double seconds); // retries until the deadline
    ~Client();
    void send(const std::string& bytes);
    // Reads until the received text contains `text`; false at the deadline.
    bool read_until(const std::string& text, double seconds);
    std::string& received() { return received_; }
    bool closed_by_peer(double seconds); // waits for EOF
    void close();

private:
    int fd_ = -1;
    std::string received_;
};

} // namespace e2e
