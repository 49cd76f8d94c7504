// The station on the air through Debian's Direwolf, a real soft TNC, started
// here on free local ports with no sound card: its AGW frames are watched
// on their way by a relay in the test, and what Direwolf transmits by a
// second AGW client with monitoring on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tncemu/agw_frame.h"

namespace {

namespace agw = tncemu::agw;
using Clock = std::chrono::steady_clock;

// The direwolf program on the PATH, or "" when it is not installed.
std::string direwolf_program() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string program = dir + "/direwolf";
        if (::access(program.c_str(), X_OK) == 0) return program;
    }
    return "";
}

// The lowest port the system hands out by itself (to a connect, to a bind
// of port 0): ports below it are taken only by a program that names them.
int first_ephemeral_port() {
    int low = 32768, high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low >> high;
    return low;
}

// Direwolf takes a named AGW port below the ephemeral range (it refuses
// ports above 49151 and has no port 0): one picked at random there, below
// the ports the system gives out, so that only another test's program can
// take it, and found free by binding it as Direwolf will.
int free_agw_port() {
    static std::mt19937 pick{std::random_device{}()};
    const int top = std::min(first_ephemeral_port(), 49152) - 1;
    for (int tries = 0; tries < 1000; ++tries) {
        const int port = std::uniform_int_distribution<int>(20000, std::max(top, 20000))(pick);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

const std::string agw_ready = "Ready to accept AGW client application 0 on port ";
const std::string kiss_ready = "Ready to accept KISS TCP client application 0 on port ";

// Starts Direwolf by start(port) on a free AGW (or KISS) port, and again on
// another while another program took the port in between (Direwolf says so
// and ends). The last process started.
std::unique_ptr<e2e::Process> start_on_a_free_port(const std::function<std::unique_ptr<e2e::Process>(int)>& start,
                                                   int* port, const std::string& ready_text = agw_ready) {
    std::unique_ptr<e2e::Process> process;
    for (int tries = 0; tries < 10; ++tries) {
        *port = free_agw_port();
        process = start(*port);
        const std::string ready = ready_text + std::to_string(*port);
        bool taken = false;
        e2e::wait_until(
            [&] {
                const std::string out = process->output();
                taken = out.find("Bind failed") != std::string::npos || out.find("bind socket") != std::string::npos;
                return taken || out.find(ready) != std::string::npos;
            },
            10);
        if (!taken) return process;
    }
    return process;
}

#define REQUIRE_DIREWOLF(program)                   \
    const std::string program = direwolf_program(); \
    if (program.empty()) GTEST_SKIP() << "direwolf is not installed (Debian package direwolf, .ci/deps)"

// One Direwolf with its own configuration on a free AGW port. Short
// retries, so that a connect to a station that is not there fails soon.
struct Direwolf {
    std::string dir;
    int agw_port = 0;
    std::unique_ptr<e2e::Process> process;

    // On the given AGW port, or on a free one.
    Direwolf(const std::string& program, const std::string& audio, int port = 0) : dir(e2e::make_temp_dir()) {
        const auto start = [&](int p) {
            e2e::write_file(dir + "/direwolf.conf", audio + "\nCHANNEL 0\nMYCALL CZ0MER\nMODEM 1200\nAGWPORT " +
                                                        std::to_string(p) + "\nKISSPORT 0\nFRACK 1\nRETRY 2\n");
            return std::make_unique<e2e::Process>(std::vector<std::string>{program, "-c", dir + "/direwolf.conf", "-t",
                                                                           "0", "-q", "d"},
                                                  dir);
        };
        agw_port = port;
        process = port ? start(port) : start_on_a_free_port(start, &agw_port);
    }
    bool ready() const {
        return process->wait_output("Ready to accept AGW client application 0 on port " + std::to_string(agw_port), 10);
    }
};

// An AGW client of the test's own.
class AgwClient {
public:
    bool open(int port) { return client_.connect_to(port, 10); }
    void send(const agw::Frame& f) { client_.send(agw::encode(f)); }
    // Reads frames until one satisfies `wanted`: that frame, or nullptr at
    // the deadline.
    template <typename Wanted>
    const agw::Frame* wait_for(Wanted wanted, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            for (; seen_ < frames_.size(); ++seen_)
                if (wanted(frames_[seen_])) return &frames_[seen_++];
            reader_.feed(client_.read_some(0.05), &frames_);
        }
        return nullptr;
    }
    const std::vector<agw::Frame>& frames() const { return frames_; }
    // The frames read so far, one line each, for a failure's message.
    std::string shown() const {
        std::string out;
        for (const agw::Frame& f : frames_)
            out += std::string(1, f.kind) + " " + f.from + ">" + f.to + " " + f.data + "\n";
        return out;
    }

private:
    e2e::Client client_;
    agw::Reader reader_;
    std::vector<agw::Frame> frames_;
    size_t seen_ = 0;
};

// Passes the station's AGW connection on to Direwolf and keeps the frames
// going either way; the station's side is closed when Direwolf's is, as
// when Direwolf itself goes away.
class AgwRelay {
public:
    explicit AgwRelay(int upstream_port) : upstream_port_(upstream_port) {
        listen_fd_ = e2e::listen_silently(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~AgwRelay() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    int port() const { return port_; }
    // The frames the station sent, and those Direwolf sent it, in order.
    std::vector<agw::Frame> from_station() {
        std::lock_guard lock(mutex_);
        return up_frames_;
    }
    std::vector<agw::Frame> to_station() {
        std::lock_guard lock(mutex_);
        return down_frames_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        up_frames_.clear();
        down_frames_.clear();
    }
    // Waits until a frame of that side satisfies `wanted`; false at the deadline.
    template <typename Wanted>
    bool wait_for(bool from_station_side, Wanted wanted, double seconds) {
        std::unique_lock lock(mutex_);
        const std::vector<agw::Frame>& frames = from_station_side ? up_frames_ : down_frames_;
        return arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return std::ranges::any_of(frames, wanted); });
    }

private:
    void run() {
        int station = -1, direwolf = -1;
        agw::Reader up, down;
        while (!stop_) {
            if (station < 0) {
                pollfd p{listen_fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) != 1) continue;
                station = ::accept(listen_fd_, nullptr, nullptr);
                direwolf = connect_upstream();
                if (direwolf < 0) {
                    ::close(station);
                    station = -1;
                    continue;
                }
                up.reset();
                down.reset();
            }
            pollfd fds[2] = {{station, POLLIN, 0}, {direwolf, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            bool ended = false;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ended = true;
                    continue;
                }
                const std::string_view bytes(buf, static_cast<size_t>(n));
                {
                    std::lock_guard lock(mutex_);
                    (i == 0 ? up : down).feed(bytes, i == 0 ? &up_frames_ : &down_frames_);
                }
                arrived_.notify_all();
                (void)!::send(i == 0 ? direwolf : station, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (ended) {
                ::close(station);
                ::close(direwolf);
                station = direwolf = -1;
            }
        }
        if (station >= 0) ::close(station);
        if (direwolf >= 0) ::close(direwolf);
    }

    int connect_upstream() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(upstream_port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int upstream_port_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_; // a frame was read, either way
    std::vector<agw::Frame> up_frames_, down_frames_;
    std::thread thread_;
};

bool registered(const agw::Frame& f, const std::string& call) { return f.kind == 'X' && f.from == call; }

bool transmitted(const agw::Frame& f, const std::string& to, const std::string& text) {
    return f.kind == 'T' && f.to == to && f.data.find(text) != std::string::npos;
}

// The station's configuration with the box behind a node, and a mail queued
// for it, so that at the first new minute it calls the box, which is not
// on the air.
std::string station_with_a_mail_for_the_box() {
    const std::string dir = e2e::station_dir(std::string(e2e::station_ini) +
                                             "BoxUserCall CZ0BXU\nConn1Box CZ0BOX\nConn1Path CZ0NOD\n"
                                             "Conn1Password EXAMPLE-BOX-PASSWORD\n");
    e2e::write_file(dir + "/FLEXNET/meridan.dat",
                    "0 0:0 0 0:0\r\n0 0 2 54 12\r\n6:30 0 0\r\n"
                    "214\r\nCZ1XXX\r\necho Dobry den\r\n123\r\n\r\n");
    return dir;
}

} // namespace

// Against one Direwolf without a sound card: the station registers its own
// calls and asks the version, Direwolf transmits its identification as a UI
// frame to INFO via the node, and the box, which never answers, ends after
// Direwolf's retries in the station's link-failure handling. When Direwolf
// restarts, the calls are registered again.
TEST(Direwolf, RegistersBeaconsAndReportsAnUnreachableStation) {
    REQUIRE_DIREWOLF(program);
    auto direwolf = std::make_unique<Direwolf>(program, "ADEVICE null null");
    ASSERT_TRUE(direwolf->ready()) << direwolf->process->output();
    AgwClient monitor;
    ASSERT_TRUE(monitor.open(direwolf->agw_port));
    monitor.send(agw::Frame{0, 'm', 0, "", "", ""});
    AgwRelay relay(direwolf->agw_port);

    const std::string dir = station_with_a_mail_for_the_box();
    e2e::Process station({MERIDAN_BIN, "--tnc", "agw:127.0.0.1:" + std::to_string(relay.port()), "--clock-start",
                          "2026-11-04 09:04:58"},
                         dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();
    EXPECT_NE(station.output().find("* AGW SOFT TNC 2005.127 *"), std::string::npos) << station.output();
    for (const std::string call : {"CZ0MER", "CZ0SEC"}) {
        EXPECT_TRUE(relay.wait_for(
            false, [&](const agw::Frame& f) { return registered(f, call) && f.data == "\x01"; }, 5))
            << call << " registered";
    }

    const agw::Frame* beacon =
        monitor.wait_for([](const agw::Frame& f) { return transmitted(f, "INFO", "CZ0MER via CZ0NOD - "); }, 10);
    ASSERT_NE(beacon, nullptr) << "no identification on the air";
    EXPECT_NE(beacon->data.find("Fm CZ0MER To INFO Via CZ0NOD <UI"), std::string::npos) << beacon->data;

    EXPECT_TRUE(relay.wait_for(
        true, [](const agw::Frame& f) { return registered(f, "CZ0BXU"); }, 10))
        << "the box call registered for the attempt";
    EXPECT_NE(monitor.wait_for([](const agw::Frame& f) { return transmitted(f, "CZ0BOX", "Via CZ0NOD <SABM"); }, 5),
              nullptr)
        << "no connect request on the air:\n"
        << monitor.shown();
    EXPECT_TRUE(station.wait_output("* (10) LINK FAILURE with CZ0BOX *", 20)) << station.output();
    EXPECT_TRUE(relay.wait_for(
        true, [](const agw::Frame& f) { return f.kind == 'x' && f.from == "CZ0BXU"; }, 5))
        << "the box call is let go with SecretCall back on channel 10";

    relay.forget();
    const int port = direwolf->agw_port;
    direwolf.reset(); // killed
    direwolf = std::make_unique<Direwolf>(program, "ADEVICE null null", port);
    ASSERT_TRUE(direwolf->ready()) << direwolf->process->output();
    for (const std::string call : {"CZ0MER", "CZ0SEC"}) {
        EXPECT_TRUE(relay.wait_for(
            false, [&](const agw::Frame& f) { return registered(f, call) && f.data == "\x01"; }, 15))
            << call << " registered again after the restart";
    }

    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(5), 0) << station.output();
}

namespace {

constexpr size_t samples_per_tick = 441; // 10 ms at 44,100 samples a second
constexpr size_t max_audio = 64 * 1024 * 1024;

constexpr int transmission_gap_ticks = 10; // audio that pauses this long ends a transmission

// The simulated radio channel: each instance's transmitted audio, read from
// its ALSA file PCM's FIFO, is played into the other's stdin in real time,
// with silence between transmissions, so that each receiver sees carrier
// and its end as on the air. With lose_every n, every n-th transmission of
// each side is lost on the way (the third, the eighth, ...).
class RadioChannel {
public:
    explicit RadioChannel(const std::string& dir, int lose_every = 0) : lose_every_(lose_every) {
        for (int i = 0; i < 2; ++i) {
            tx_path[i] = dir + "/tx" + std::to_string(i);
            rx_path[i] = dir + "/rx" + std::to_string(i);
            ::mkfifo(tx_path[i].c_str(), 0600);
            ::mkfifo(rx_path[i].c_str(), 0600);
            // Read-write, so that neither end waits for the other to open, nor sees an end.
            tx_fd_[i] = ::open(tx_path[i].c_str(), O_RDWR | O_NONBLOCK);
            rx_fd_[i] = ::open(rx_path[i].c_str(), O_RDWR | O_NONBLOCK);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~RadioChannel() {
        stop_ = true;
        thread_.join();
        for (int i = 0; i < 2; ++i) {
            ::close(tx_fd_[i]);
            ::close(rx_fd_[i]);
        }
    }
    bool ok() const { return tx_fd_[0] >= 0 && tx_fd_[1] >= 0 && rx_fd_[0] >= 0 && rx_fd_[1] >= 0; }
    // Transmissions of a side (0, 1) so far, and those lost.
    int transmissions(int side) const { return transmissions_[side]; }
    int lost(int side) const { return lost_[side]; }
    std::string tx_path[2], rx_path[2];

private:
    void run() {
        std::string audio[2];
        int quiet_ticks[2] = {transmission_gap_ticks, transmission_gap_ticks};
        bool losing[2] = {false, false};
        auto next = Clock::now();
        while (!stop_) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            for (int from = 0; from < 2; ++from) {
                char buf[65536];
                bool heard = false;
                for (ssize_t n; (n = ::read(tx_fd_[from], buf, sizeof buf)) > 0;) {
                    if (!heard && quiet_ticks[from] >= transmission_gap_ticks) {
                        const int number = ++transmissions_[from];
                        losing[from] = lose_every_ > 0 && number % lose_every_ == 3 % lose_every_;
                        if (losing[from]) ++lost_[from];
                    }
                    heard = true;
                    if (!losing[from] && audio[from].size() < max_audio)
                        audio[from].append(buf, static_cast<size_t>(n));
                }
                quiet_ticks[from] = heard ? 0 : quiet_ticks[from] + 1;
                // Whole samples only, so that the silence after them keeps the stream in step.
                const size_t take = std::min(samples_per_tick * 2, audio[from].size() & ~size_t{1});
                std::string tick = audio[from].substr(0, take);
                audio[from].erase(0, take);
                tick.resize(samples_per_tick * 2, '\0');
                (void)!::write(rx_fd_[1 - from], tick.data(), tick.size());
            }
        }
    }

    int lose_every_;
    int tx_fd_[2] = {-1, -1}, rx_fd_[2] = {-1, -1};
    std::atomic<int> transmissions_[2] = {0, 0}, lost_[2] = {0, 0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A Direwolf on the simulated channel: it hears stdin and transmits into
// the ALSA PCM `name`, which writes to a FIFO. Its client port is AGW's, or
// with kiss KISS's alone.
std::unique_ptr<e2e::Process> direwolf_on_air(const std::string& program, const std::string& dir,
                                              const std::string& name, const std::string& call, int port,
                                              const std::string& rx_fifo, bool kiss = false) {
    const std::string conf = dir + "/" + name + ".conf";
    const std::string ports = kiss ? "AGWPORT 0\nKISSPORT " + std::to_string(port) + "\n"
                                   : "AGWPORT " + std::to_string(port) + "\nKISSPORT 0\n";
    e2e::write_file(conf,
                    "ADEVICE stdin " + name + "\nARATE 44100\nCHANNEL 0\nMYCALL " + call + "\nMODEM 1200\n" + ports);
    return std::make_unique<e2e::Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + program + " -c " + conf + " -t 0 - < " + rx_fifo + " 2>&1"},
        dir + "/" + name);
}

std::string data_of(const std::vector<agw::Frame>& frames, size_t from) {
    std::string out;
    for (size_t i = from; i < frames.size(); ++i)
        if (frames[i].kind == 'D') out += frames[i].data;
    return out;
}

// Two Direwolf instances on the simulated channel: the station's, on its
// AGW port or (kiss) its KISS port alone, and a radio user's, CZ1USR, on
// its AGW port.
struct TwoStacks {
    std::string dir = e2e::make_temp_dir();
    RadioChannel air;
    int station_port = 0, user_port = 0;
    std::unique_ptr<e2e::Process> station_tnc, user_tnc;

    TwoStacks(const std::string& program, bool kiss, int lose_every = 0) : air(dir, lose_every) {
        e2e::write_file(dir + "/asoundrc", "pcm.station { type file slave.pcm \"null\" file \"" + air.tx_path[0] +
                                               "\" format \"raw\" }\n"
                                               "pcm.user { type file slave.pcm \"null\" file \"" +
                                               air.tx_path[1] + "\" format \"raw\" }\n");
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir + "/asoundrc").c_str(), 1);
        for (const char* name : {"/station", "/user"}) ::mkdir((dir + name).c_str(), 0755);
        // Direwolf's own call is not the station's where the station runs the data link itself.
        const std::string station_call = kiss ? "CZ0TNC" : "CZ0MER";
        station_tnc = start_on_a_free_port(
            [&](int port) {
                return direwolf_on_air(program, dir, "station", station_call, port, air.rx_path[0], kiss);
            },
            &station_port, kiss ? kiss_ready : agw_ready);
        user_tnc = start_on_a_free_port(
            [&](int port) { return direwolf_on_air(program, dir, "user", "CZ1USR", port, air.rx_path[1]); },
            &user_port);
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    bool ready() const {
        bool ok = air.ok();
        for (const auto* tnc : {station_tnc.get(), user_tnc.get()}) {
            ok = ok && tnc->wait_output("Ready to accept", 10);
            EXPECT_TRUE(ok) << tnc->output();
        }
        return ok;
    }
};

} // namespace

// Two Direwolf stacks joined by the simulated radio channel: a radio user on
// the far one hears the station's identification, connects to the station
// over the air, is sent the connect text, is answered byte for byte, and
// quits.
TEST(Direwolf, ARadioUserOnTheAirThroughTwoStacks) {
    REQUIRE_DIREWOLF(program);
    TwoStacks stacks(program, false);
    ASSERT_TRUE(stacks.ready());
    const int station_port = stacks.station_port, user_port = stacks.user_port;

    AgwClient user;
    ASSERT_TRUE(user.open(user_port));
    user.send(agw::Frame{0, 'X', 0, "CZ1USR", "", ""});
    user.send(agw::Frame{0, 'm', 0, "", "", ""});
    const std::string station_dir = e2e::station_dir();
    e2e::Process station({MERIDAN_BIN, "--tnc", "agw:127.0.0.1:" + std::to_string(station_port)}, station_dir);
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();

    const agw::Frame* beacon =
        user.wait_for([](const agw::Frame& f) { return f.kind == 'U' && f.from == "CZ0MER" && f.to == "INFO"; }, 15);
    ASSERT_NE(beacon, nullptr) << "no identification heard:\n" << user.shown();
    EXPECT_NE(beacon->data.find("Via CZ0NOD"), std::string::npos) << beacon->data;
    EXPECT_NE(beacon->data.find("CZ0MER via CZ0NOD - Meridan 1.0 servisni stanice"), std::string::npos) << beacon->data;

    user.send(agw::Frame{0, 'C', agw::pid_text, "CZ1USR", "CZ0MER", ""});
    ASSERT_NE(user.wait_for([](const agw::Frame& f) { return f.kind == 'C' && f.from == "CZ0MER"; }, 20), nullptr)
        << "no link:\n"
        << user.shown() << "\nstation:\n"
        << station.output();
    size_t start = user.frames().size();
    const std::string connect_text =
        "Meridan 1.0 servisni stanice, Dienststation, service station, \"Help\" pomoc, \"Quit\" konec\r";
    user.wait_for([&](const agw::Frame&) { return data_of(user.frames(), start).size() >= connect_text.size(); }, 15);
    EXPECT_EQ(data_of(user.frames(), start), connect_text);

    start = user.frames().size();
    user.send(agw::Frame{0, 'D', agw::pid_text, "CZ1USR", "CZ0MER", "echo ping pong\r"});
    user.wait_for([&](const agw::Frame&) { return data_of(user.frames(), start).size() >= 14; }, 15);
    EXPECT_EQ(data_of(user.frames(), start), "ping pong\r\r->\r");

    user.send(agw::Frame{0, 'D', agw::pid_text, "CZ1USR", "CZ0MER", "quit\r"});
    EXPECT_NE(user.wait_for([](const agw::Frame& f) { return f.kind == 'd' && f.from == "CZ0MER"; }, 20), nullptr)
        << "the station did not end the link:\n"
        << user.shown();

    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(5), 0) << station.output();
}

namespace {

const std::string connect_text_on_air =
    "Meridan 1.0 servisni stanice, Dienststation, service station, \"Help\" pomoc, \"Quit\" konec\r";

// The station on a KISS TCP port with a fast channel access (KISS TXDELAY
// 100 ms, P 255, TX tail 20 ms), its own AX.25 link behind it.
std::vector<std::string> station_on_kiss(int port, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{MERIDAN_BIN,
                                  "--tnc",
                                  "kiss:tcp:127.0.0.1:" + std::to_string(port),
                                  "--kiss-txdelay",
                                  "100",
                                  "--kiss-persist",
                                  "255",
                                  "--kiss-txtail",
                                  "20"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

// The radio user through its AGW client: registered and monitoring.
struct AgwUser {
    AgwClient agw;
    bool open(int port) {
        if (!agw.open(port)) return false;
        agw.send(agw::Frame{0, 'X', 0, "CZ1USR", "", ""});
        agw.send(agw::Frame{0, 'm', 0, "", "", ""});
        return true;
    }
    bool connect(double seconds) {
        agw.send(agw::Frame{0, 'C', agw::pid_text, "CZ1USR", "CZ0MER", ""});
        return agw.wait_for([](const agw::Frame& f) { return f.kind == 'C' && f.from == "CZ0MER"; }, seconds) !=
               nullptr;
    }
    // The station's data from the next frame on, once `size` bytes of it came (or at the deadline).
    std::string data_from(size_t start, size_t size, double seconds) {
        agw.wait_for([&](const agw::Frame&) { return data_of(agw.frames(), start).size() >= size; }, seconds);
        return data_of(agw.frames(), start);
    }
    std::string answer(const std::string& lines, size_t size, double seconds) {
        const size_t start = agw.frames().size();
        agw.send(agw::Frame{0, 'D', agw::pid_text, "CZ1USR", "CZ0MER", lines});
        return data_from(start, size, seconds);
    }
    bool ended_by_station(double seconds) {
        return agw.wait_for([](const agw::Frame& f) { return f.kind == 'd' && f.from == "CZ0MER"; }, seconds) !=
               nullptr;
    }
};

} // namespace

// The station on one Direwolf's KISS port, running its own AX.25 link, and
// a radio user on the other Direwolf's AX.25 stack: the user hears the
// identification as a UI frame, connects (Direwolf's SABME answered with
// DM, its SABM taken), is sent the connect text, is answered byte for byte
// (help, in several frames, as over the built-in emulator), sets an alarm
// for the next minute and quits; at that minute the station calls the
// user over the air and writes the reminder.
TEST(Direwolf, AStationOnDirewolfsKissPortServesARadioUser) {
    REQUIRE_DIREWOLF(program);
    const std::string help = e2e::answer_over_the_emulator(MERIDAN_BIN, "help");
    ASSERT_GT(help.size(), 256u) << help;
    TwoStacks stacks(program, true);
    ASSERT_TRUE(stacks.ready());
    AgwUser user;
    ASSERT_TRUE(user.open(stacks.user_port));
    const auto started = Clock::now(); // the station clock shows 9:04:25 then
    e2e::Process station(station_on_kiss(stacks.station_port, {"--clock-start", "2026-11-04 09:04:25"}),
                         e2e::station_dir());
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();

    const agw::Frame* beacon =
        user.agw.wait_for([](const agw::Frame& f) { return f.kind == 'U' && f.from == "CZ0MER" && f.to == "INFO"; },
                          15);
    ASSERT_NE(beacon, nullptr) << "no identification heard:\n" << user.agw.shown();
    EXPECT_NE(beacon->data.find("Via CZ0NOD <UI pid=F0"), std::string::npos) << beacon->data;
    EXPECT_NE(beacon->data.find("CZ0MER via CZ0NOD - Meridan 1.0 servisni stanice"), std::string::npos) << beacon->data;

    const size_t linked_at = user.agw.frames().size();
    ASSERT_TRUE(user.connect(30)) << "no link:\n" << user.agw.shown() << "\nstation:\n" << station.output();
    EXPECT_EQ(user.data_from(linked_at, connect_text_on_air.size(), 15), connect_text_on_air);
    EXPECT_EQ(user.answer("echo ping pong\r", 14, 15), "ping pong\r\r->\r");
    const size_t help_at = user.agw.frames().size();
    EXPECT_EQ(user.answer("help\r", help.size(), 30), help);
    size_t help_frames = 0;
    for (size_t i = help_at; i < user.agw.frames().size(); ++i) help_frames += user.agw.frames()[i].kind == 'D';
    EXPECT_GE(help_frames, 2u) << "the long answer in several frames";
    // The first minute that leaves time to set the alarm and quit.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    const long minute = (4 * 60 + 25 + elapsed + 10) / 60 + 1; // of hour 9, below 60 within the test's time
    const std::string set = user.answer("budik 9 " + std::to_string(minute) + " Kafe\r", 30, 15);
    char confirmed[40];
    std::snprintf(confirmed, sizeof confirmed, "nastaveno 9:%02ld \"Kafe\"", minute);
    EXPECT_NE(set.find(confirmed), std::string::npos) << set;
    user.answer("quit\r", 1, 1);
    ASSERT_TRUE(user.ended_by_station(20)) << "the station did not end the link:\n" << user.agw.shown();

    const size_t called_at = user.agw.frames().size();
    const agw::Frame* call = user.agw.wait_for(
        [](const agw::Frame& f) {
            return f.kind == 'C' && f.from == "CZ0MER" &&
                   f.data.find("CONNECTED To Station CZ0MER") != std::string::npos;
        },
        90);
    ASSERT_NE(call, nullptr) << "no call-out:\n" << user.agw.shown() << "\nstation:\n" << station.output();
    const std::string reminder = user.data_from(called_at, 40, 20);
    EXPECT_NE(reminder.find(", BUDIK!\rKafe\r"), std::string::npos) << reminder;
    user.agw.send(agw::Frame{0, 'd', 0, "CZ1USR", "CZ0MER", ""});

    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(10), 0) << station.output();
}

// The same air with a fifth of each side's transmissions lost on the way:
// twelve lines typed at once are each answered once and in order, and
// quit still ends the link.
TEST(Direwolf, AStationOnDirewolfsKissPortLosesNothingOnALossyChannel) {
    REQUIRE_DIREWOLF(program);
    TwoStacks stacks(program, true, 5);
    ASSERT_TRUE(stacks.ready());
    AgwUser user;
    ASSERT_TRUE(user.open(stacks.user_port));
    e2e::Process station(station_on_kiss(stacks.station_port), e2e::station_dir());
    ASSERT_TRUE(station.wait_output("Hlavni program, konec Alt-X", 10)) << station.output();

    const size_t linked_at = user.agw.frames().size();
    ASSERT_TRUE(user.connect(90)) << "no link:\n" << user.agw.shown() << "\nstation:\n" << station.output();
    EXPECT_EQ(user.data_from(linked_at, connect_text_on_air.size(), 60), connect_text_on_air);
    std::string lines, answers;
    for (int i = 1; i <= 12; ++i) {
        const std::string word = "line" + std::to_string(100 + i);
        lines += "echo " + word + "\r";
        answers += word + "\r\r->\r";
    }
    const size_t start = user.agw.frames().size();
    for (size_t at = 0; at < lines.size(); at = lines.find('\r', at) + 1)
        user.agw.send(
            agw::Frame{0, 'D', agw::pid_text, "CZ1USR", "CZ0MER", lines.substr(at, lines.find('\r', at) + 1 - at)});
    EXPECT_EQ(user.data_from(start, answers.size(), 180), answers) << "station:\n" << station.output();
    user.answer("quit\r", 1, 1);
    EXPECT_TRUE(user.ended_by_station(90)) << "the station did not end the link:\n" << user.agw.shown();
    EXPECT_GT(stacks.air.lost(0), 0) << "the station's side lost nothing";
    EXPECT_GT(stacks.air.lost(1), 0) << "the user's side lost nothing";
    std::printf("lossy channel: station side %d of %d transmissions lost, user side %d of %d\n", stacks.air.lost(0),
                stacks.air.transmissions(0), stacks.air.lost(1), stacks.air.transmissions(1));

    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(10), 0) << station.output();
}
