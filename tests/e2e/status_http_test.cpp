// The built meridan with its status page: what the server refuses, what it
// serves, that radio users stay answered while it is loaded, and the page
// in a real browser (Debian's headless Chromium).
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

namespace {

const std::string examples = EXAMPLES_DIR;

// The example station (its queued mails and event, the sensor at 3F8) with
// the status page on `where`; the clock runs a minute a second so that the
// sensor's readings come quickly. The example has no box to deliver to.
struct Station {
    std::string dir;
    int users_port = 0;
    int http_port = 0;
    std::string http_host;
    std::unique_ptr<e2e::Process> process;
};

Station start_station(const std::string& where) {
    Station s;
    s.dir = e2e::station_dir(e2e::read_file(examples + "/station/FLEXNET/meridan.ini"));
    e2e::write_file(s.dir + "/FLEXNET/meridan.dat", e2e::read_file(examples + "/station/FLEXNET/meridan.dat"));
    s.process =
        std::make_unique<e2e::Process>(std::vector<std::string>{MERIDAN_BIN, "--tnc", "emulator:0", "--com", "3F8=sim",
                                                                "--clock-rate", "60", "--status-http", where},
                                       s.dir);
    EXPECT_TRUE(s.process->wait_output("Hlavni program, konec Alt-X", 10)) << s.process->output();
    s.users_port = e2e::emulator_users_port(*s.process);
    std::smatch m;
    const std::string out = s.process->output();
    if (std::regex_search(out, m, std::regex("status page on http://([0-9.]+):([0-9]+)/\n"))) {
        s.http_host = m[1];
        s.http_port = std::stoi(m[2]);
    }
    return s;
}

// One request on a connection of its own; the whole answer.
std::string http(int port, const std::string& request) {
    e2e::Client c;
    if (!c.connect_to(port, 5) || !c.send(request)) return "";
    c.closed_by_peer(10);
    return c.received();
}

std::string get(int port, const std::string& path) {
    return http(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string body_of(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

void log_in(e2e::Client& user, int users_port, const std::string& call) {
    ASSERT_TRUE(user.connect_to(users_port, 10));
    user.send(call + "\r\n");
    ASSERT_TRUE(user.read_until("\"Quit\" konec", 10)) << user.received();
}

// Polls /status.json until it holds every part; the last document.
std::string wait_json(int port, const std::vector<std::string>& parts, double seconds) {
    // The document has no event to wait on: it is fetched again until it
    // holds them or the time is up.
    std::string json;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        json = body_of(get(port, "/status.json"));
        if (std::ranges::all_of(parts, [&](const std::string& p) { return json.find(p) != std::string::npos; })) break;
        ::poll(nullptr, 0, 20);
    } while (std::chrono::steady_clock::now() < deadline);
    return json;
}

TEST(StatusHttp, OnlyLoopbackUnlessToldAndBadAddressesRefused) {
    Station s = start_station("0");
    EXPECT_EQ(s.http_host, "127.0.0.1") << s.process->output();
    EXPECT_GT(s.http_port, 0);
    for (const char* where : {"127.0.0.1:65536", "::1:80", "127.0.0.1:", "x", "192.0.2.1:80"}) {
        e2e::Process bad({MERIDAN_BIN, "--status-http", where}, s.dir);
        EXPECT_EQ(bad.wait_exit(10), 2) << where;
        EXPECT_NE(bad.output().find("--status-http"), std::string::npos) << where << ": " << bad.output();
    }
}

TEST(StatusHttp, ServesThreeDocumentsAndRefusesEverythingElse) {
    Station s = start_station("127.0.0.1:0");
    ASSERT_GT(s.http_port, 0) << s.process->output();
    ASSERT_NE(wait_json(s.http_port, {"\"call\":\"CZ0MER\""}, 10), "");
    const struct {
        std::string request;
        const char* status;
        const char* holds;
    } cases[] = {
        {"GET / HTTP/1.1\r\n", "200", "<svg id=\"plot\""},
        {"GET /?refresh=1 HTTP/1.1\r\n", "200", "Content-Type: text/html; charset=utf-8"},
        {"GET /status.json HTTP/1.1\r\n", "200", "\"command\":\"svatek 4.11.\""},
        {"GET /metrics HTTP/1.1\r\n", "200", "\nmeridan_mails_queued 2\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "405", "Allow: GET, HEAD"},
        {"PUT /status.json HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "405", "Allow: GET, HEAD"},
        {"DELETE / HTTP/1.1\r\n", "405", "Allow: GET, HEAD"},
        {"GET /index.html HTTP/1.1\r\n", "404", "not found"},
        {"GET /FLEXNET/meridan.ini HTTP/1.1\r\n", "404", "not found"},
        {"GET /../FLEXNET/meridan.ini HTTP/1.1\r\n", "404", "not found"},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n", "404", "not found"},
        {"GET /status.json/.. HTTP/1.1\r\n", "404", "not found"},
        {"GET //metrics HTTP/1.1\r\n", "404", "not found"},
        // A page elsewhere that reaches this machine by a name of its own.
        {"GET /status.json HTTP/1.1\r\nHost: station.example:80\r\n", "403", "loopback name only"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.example\r\n", "403", "loopback name only"},
        {"GET /metrics HTTP/1.1\r\nHost: localhost:9100\r\n", "200", "meridan_users_connected"},
        {"GET /metrics HTTP/1.1\r\nHost: [::1]:6380\r\n", "200", "meridan_users_connected"},
    };
    for (const auto& c : cases) {
        std::string request = c.request;
        const size_t end = request.find("\r\n") + 2;
        request.insert(end, request.find("Host:") == std::string::npos ? "Host: 127.0.0.1\r\nConnection: close\r\n"
                                                                       : "Connection: close\r\n");
        if (request.find("\r\n\r\n") == std::string::npos) request += "\r\n";
        const std::string answer = http(s.http_port, request);
        EXPECT_EQ(answer.compare(0, 13, std::string("HTTP/1.1 ") + c.status + " "), 0) << c.request << answer;
        EXPECT_NE(answer.find(c.holds), std::string::npos) << c.request << answer.substr(0, 400);
        for (const char* secret : {"CHANGE-ME-SYSOP-PASSWORD", "BOX-PASSWORD-AT-LEAST-12", "root:"})
            EXPECT_EQ(answer.find(secret), std::string::npos) << c.request;
    }
    // HEAD: the page's headers, no body.
    const std::string head = http(s.http_port, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.compare(0, 15, "HTTP/1.1 200 OK"), 0) << head;
    EXPECT_EQ(body_of(head), "") << head.substr(0, 400);
}

TEST(StatusHttp, IdleConnectionsAndParallelLoadsLeaveEveryRadioLineAnswered) {
    Station s = start_station("127.0.0.1:0");
    ASSERT_GT(s.http_port, 0) << s.process->output();
    e2e::Client user;
    log_in(user, s.users_port, "CZ1XXX");
    ASSERT_NE(wait_json(s.http_port, {"\"call\":\"CZ1XXX\""}, 10).find("CZ1XXX"), std::string::npos);

    // 64 idle clients: half connect and say nothing, half stop in the middle of a request.
    std::vector<std::unique_ptr<e2e::Client>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<e2e::Client>());
        ASSERT_TRUE(idle.back()->connect_to(s.http_port, 5)) << i;
        if (i % 2 == 1) idle.back()->send("GET / HTTP/1.1\r\nHost: st");
    }

    // 200 page loads at once while the user types line after line.
    std::atomic<int> whole_pages{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> loads;
    for (int i = 0; i < 200; ++i)
        loads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            const std::string answer = get(s.http_port, i % 4 == 3 ? "/status.json" : "/");
            if (answer.compare(0, 15, "HTTP/1.1 200 OK") == 0 &&
                (answer.find("</html>") != std::string::npos || answer.find("\"connections\"") != std::string::npos))
                ++whole_pages;
        });
    go = true;
    int answered = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "echo line " + std::to_string(i) + " of the user";
        user.received().clear();
        user.send(line + "\r\n");
        answered += user.read_until("line " + std::to_string(i) + " of the user\r\n", 10) && user.read_until("->", 10);
    }
    for (std::thread& t : loads) t.join();
    EXPECT_EQ(answered, 40) << user.received() << "\n" << s.process->output();
    EXPECT_EQ(whole_pages, 200);

    // The idle clients are let go after the server's timeout.
    for (auto& c : idle) EXPECT_TRUE(c->closed_by_peer(30));
    // and the page is served as before.
    EXPECT_EQ(get(s.http_port, "/metrics").compare(0, 15, "HTTP/1.1 200 OK"), 0);
}

std::string chromium_program() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// The page as the browser shows it after its script has run for `ms` of
// its virtual time.
std::string browser_dom(const std::string& chromium, int port, int ms) {
    const std::string profile = e2e::make_temp_dir();
    std::string command = "'" + chromium +
                          "' --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update --disable-sync"
                          " --user-data-dir='" +
                          profile + "'";
    if (geteuid() == 0) command += " --no-sandbox"; // Chromium's sandbox refuses to run as root
    command += " --virtual-time-budget=" + std::to_string(ms) + " --dump-dom http://127.0.0.1:" + std::to_string(port) +
               "/ > '" + profile + "/dom.html' 2>/dev/null";
    e2e::Process browser({"/bin/sh", "-c", command}, profile);
    EXPECT_EQ(browser.wait_exit(60), 0) << browser.output();
    return e2e::read_file(profile + "/dom.html");
}

TEST(StatusHttp, TheBrowserShowsTheUsersTheQueueAndThePlotAndFollowsTheStation) {
    const std::string chromium = chromium_program();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed: the page is not loaded in a browser";
    Station s = start_station("127.0.0.1:0");
    ASSERT_GT(s.http_port, 0) << s.process->output();
    e2e::Client user;
    log_in(user, s.users_port, "CZ1XXX via CZ1NOD");
    // A few minutes of the fast clock: a reading each.
    ASSERT_NE(wait_json(s.http_port, {"\"call\":\"CZ1XXX\"", "{\"minutes_ago\":3,"}, 20).find("CZ1XXX"),
              std::string::npos);

    const std::string dom = browser_dom(chromium, s.http_port, 8000);
    for (const char* shown : {"<td>CZ1XXX</td>", "<td>CZ1NOD</td>", "<td>svatek 4.11.</td>", "<td>@%0603123456</td>",
                              "<td>echo Vesele vanoce</td>", "<td>19:30</td>", "<td>connect</td>"})
        EXPECT_NE(dom.find(shown), std::string::npos) << shown << "\n" << dom;
    std::smatch plot;
    ASSERT_TRUE(std::regex_search(dom, plot, std::regex("<polyline class=\"line\" points=\"([^\"]*)\""))) << dom;
    const std::string points = plot[1];
    EXPECT_GE(std::count(points.begin(), points.end(), ','), 3) << points;

    // The page draws itself again from /status.json: its clock is later
    // than that of the document it came with.
    std::smatch carried, drawn;
    ASSERT_TRUE(std::regex_search(dom, carried, std::regex("\"clock\":\"([0-9 :-]+)\"")));
    ASSERT_TRUE(std::regex_search(dom, drawn, std::regex("station clock: </b>([0-9 :-]+)<")));
    EXPECT_GT(drawn[1].str(), carried[1].str());

    // The user leaves: the next load shows the disconnect and a free channel 1.
    user.send("quit\r\n");
    ASSERT_TRUE(user.closed_by_peer(10));
    ASSERT_NE(wait_json(s.http_port, {"\"event\":\"disconnect\""}, 10).find("disconnect"), std::string::npos);
    const std::string after = browser_dom(chromium, s.http_port, 1000);
    EXPECT_NE(after.find("<td>disconnect</td>"), std::string::npos) << after;
    EXPECT_EQ(after.find("<tr class=\"\"><td>1</td>"), std::string::npos) << after;
    EXPECT_NE(after.find("<tr class=\"free\"><td>1</td>"), std::string::npos) << after;
}

} // namespace
