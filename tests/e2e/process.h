// Child processes and sockets for the end-to-end tests: every wait has a deadline.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// Calls done() until it is true or the time is up: a state with no
// descriptor to wait on (a file that appears, a flag another thread sets).
bool wait_until(const std::function<bool()>& done, double seconds);

std::string make_temp_dir();
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path); // empty when it cannot be read
// A port on 127.0.0.1 that refuses connections (bound, never listening),
// held until the object goes: no other program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
// A listening socket on 127.0.0.1 that never answers (a silent TNC); the
// caller closes it.
int listen_silently(int* port);

// A configuration the station accepts: its calls and a password long enough.
extern const char* const station_ini;
// A new directory laid out as the station expects, holding config as its
// configuration file.
std::string station_dir(const std::string& config = station_ini);

// The tncemu program on ports of its own choosing, read from its ready line
// ("tncemu: tnc on WHERE, users on HOST:PORT"), so that no other test can take
// them in between. Users are on 127.0.0.1 unless tnc_args name another
// --users-listen (the last one counts). A port is 0 when the line did not come
// or did not name one on 127.0.0.1.
struct Emulator {
    std::unique_ptr<Process> process;
    std::string tnc_at; // WHERE: "127.0.0.1:PORT" or "pty:PATH"
    int tnc_port = 0;
    int users_port = 0;
};
// The telnet port of meridan's built-in emulator, from the station's line
// "meridan: radio users on 127.0.0.1:PORT" (started with "--tnc emulator:0");
// 0 when the line has not come within the time.
int emulator_users_port(const Process& station, double seconds = 10);

Emulator start_tncemu(const std::string& program, const std::vector<std::string>& tnc_args, const std::string& dir);

// The station's answer to a line over its built-in emulator (the program
// `meridan` started in a station directory of its own), as a telnet user
// reads it, with the line ends the air carries (CR alone); "" when the
// station did not start or serve.
std::string answer_over_the_emulator(const std::string& meridan, const std::string& line);

// A byte stream to a program, a TCP connection or a pty, with bounded reads.
class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connect_to(int port, double seconds); // retries until the deadline
    bool open_tty(const std::string& path);    // in raw mode, as a serial line
    // Sends all bytes; false when the peer is gone or takes none for seconds.
    bool send(std::string_view bytes, double seconds = 5);
    // What arrives within the time, without keeping it in received().
    std::string read_some(double seconds);
    // Reads until the received text contains `text`; false at the deadline.
    bool read_until(const std::string& text, double seconds);
    std::string& received() { return received_; }
    bool closed_by_peer(double seconds); // waits for the end of the stream
    bool ended() const { return fd_ < 0 || ended_; }
    void close();
    void abort(); // resets the connection instead of closing it in order

private:
    int fd_ = -1;
    bool socket_ = false;
    bool ended_ = false;
    std::string received_;
};

} // namespace e2e
