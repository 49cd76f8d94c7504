#include "platform/linux/status_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "platform/status/status_history.h"
#include "platform/status/status_render.h"
#include "platform/status/status_snapshot.h"

namespace linux_platform {
namespace {

// Limits that keep any one client from holding the page, and the page from
// holding the machine: idle connections go after the timeout.
constexpr unsigned connection_limit = 600;
constexpr unsigned connections_per_address = 300;
constexpr unsigned idle_timeout_seconds = 10;
constexpr int listen_backlog = 512;

// One published state with its documents, made at the first request for
// each and then shared by every request until the next publication.
struct Page {
    StatusSnapshot snapshot;
    StatusHistory history;
    StatusHostFigures host;
    std::once_flag html_once, json_once, metrics_once;
    std::string html, json, metrics;
};

using PagePtr = std::shared_ptr<Page>;

std::atomic<uint64_t> link_reopens{0};
MHD_Daemon* server = nullptr;
// Listening on a loopback address: only requests that name a loopback host
// are answered, so that a web page elsewhere cannot read the station's
// through a name of its own that resolves to this machine.
bool loopback_only = false;

// The station's thread swaps the pointer; the server's thread copies it.
std::mutex page_lock;
PagePtr latest_page;

// Kept by the station's thread only, between its publications.
std::unique_ptr<StatusHistory> history;

PagePtr current_page() {
    std::lock_guard<std::mutex> hold(page_lock);
    return latest_page;
}

const std::string& document(Page& p, const std::string& path, const char** type) {
    if (path == "/status.json") {
        *type = "application/json";
        std::call_once(p.json_once, [&] { p.json = status_json(p.snapshot, p.history, p.host); });
        return p.json;
    }
    if (path == "/metrics") {
        *type = "text/plain; version=0.0.4; charset=utf-8";
        std::call_once(p.metrics_once, [&] { p.metrics = status_metrics(p.snapshot, p.history, p.host); });
        return p.metrics;
    }
    *type = "text/html; charset=utf-8";
    std::call_once(p.html_once, [&] { p.html = status_html(p.snapshot, p.history, p.host); });
    return p.html;
}

void add_common_headers(MHD_Response* r, const char* type) {
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

MHD_Result answer_text(MHD_Connection* c, unsigned status, const char* text, const char* allow = nullptr) {
    MHD_Response* r =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    if (r == nullptr) return MHD_NO;
    add_common_headers(r, "text/plain; charset=utf-8");
    if (allow != nullptr) MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
    if (status == MHD_HTTP_SERVICE_UNAVAILABLE) MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    const MHD_Result queued = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return queued;
}

void release_page(void* held) { delete static_cast<PagePtr*>(held); }

MHD_Result answer_page(MHD_Connection* c, const std::string& path) {
    PagePtr page = current_page();
    if (!page) return answer_text(c, MHD_HTTP_SERVICE_UNAVAILABLE, "the station is starting\n");
    const char* type = nullptr;
    const std::string& body = document(*page, path, &type);
    // The response holds the page until MHD has sent it.
    auto* held = new PagePtr(page);
    MHD_Response* r =
        MHD_create_response_from_buffer_with_free_callback_cls(body.size(), const_cast<char*>(body.data()),
                                                               release_page, held);
    if (r == nullptr) {
        delete held;
        return MHD_NO;
    }
    add_common_headers(r, type);
    const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return queued;
}

// The Host header's name without its port: "localhost", "127.0.0.1", "::1".
std::string host_name(const char* header) {
    const std::string h = header;
    if (!h.empty() && h[0] == '[') return h.substr(1, h.find(']') == std::string::npos ? 0 : h.find(']') - 1);
    return h.substr(0, h.find(':'));
}

bool names_loopback(const char* header) {
    if (header == nullptr) return true; // HTTP/1.0 without Host: no browser's request
    const std::string name = host_name(header);
    in_addr v4{};
    return name == "localhost" || name == "::1" ||
           (inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
}

bool is_loopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
}

// Nothing comes from the disk: three fixed paths, anything else is unknown.
MHD_Result on_request(void*, MHD_Connection* c, const char* url, const char* method, const char*, const char*, size_t*,
                      void**) {
    if (loopback_only && !names_loopback(MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)))
        return answer_text(c, MHD_HTTP_FORBIDDEN, "this page answers to a loopback name only\n");
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return answer_text(c, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", "GET, HEAD");
    const std::string path = url;
    if (path != "/" && path != "/status.json" && path != "/metrics")
        return answer_text(c, MHD_HTTP_NOT_FOUND, "not found\n");
    return answer_page(c, path);
}

bool fail(std::string* error, const std::string& what) {
    *error = "--status-http: " + what;
    return false;
}

// "[HOST:]PORT" or "[ADDR]:PORT" into host and port texts.
bool split_where(const std::string& where, std::string* host, std::string* port, std::string* error) {
    *host = "127.0.0.1";
    *port = where;
    if (!where.empty() && where[0] == '[') {
        const size_t close = where.find(']');
        if (close == std::string::npos || close + 1 >= where.size() || where[close + 1] != ':')
            return fail(error, "'" + where + "' is not [ADDRESS]:PORT");
        *host = where.substr(1, close - 1);
        *port = where.substr(close + 2);
    } else if (const size_t colon = where.find(':'); colon != std::string::npos) {
        if (where.find(':', colon + 1) != std::string::npos)
            return fail(error, "'" + where + "': an IPv6 address goes in brackets, [::1]:PORT");
        *host = where.substr(0, colon);
        *port = where.substr(colon + 1);
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(port->c_str(), &end, 10);
    if (port->empty() || host->empty() || *end != '\0' || n > 65535 || (*port)[0] == '-' || (*port)[0] == '+')
        return fail(error, "'" + where + "' is not [HOST:]PORT (port 0 to 65535)");
    return true;
}

std::string address_text(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
}

int listen_on(const std::string& host, const std::string& port, std::string* bound, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
        fail(error, "cannot find " + host + ": " + gai_strerror(e));
        return -1;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    const int on = 1;
    const bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, listen_backlog) == 0;
    freeaddrinfo(found);
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (!ok || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        fail(error, "cannot listen on " + host + ":" + port + ": " + std::strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    *bound = address_text(a);
    loopback_only = is_loopback(a);
    return fd;
}

} // namespace

bool status_http_init(const std::string& where, std::string* bound, std::string* error) {
    std::string host, port;
    if (!split_where(where, &host, &port, error)) return false;
    const int fd = listen_on(host, port, bound, error);
    if (fd < 0) return false;
    history = std::make_unique<StatusHistory>();
    server = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, &on_request, nullptr,
                              MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, connection_limit,
                              MHD_OPTION_PER_IP_CONNECTION_LIMIT, connections_per_address,
                              MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout_seconds, MHD_OPTION_END);
    if (server == nullptr) {
        close(fd);
        history.reset();
        return fail(error, "the HTTP server did not start on " + *bound);
    }
    return true;
}

void status_http_stop() {
    if (server != nullptr) MHD_stop_daemon(server);
    server = nullptr;
    std::lock_guard<std::mutex> hold(page_lock);
    latest_page.reset();
}

void status_note_link_reopened() { ++link_reopens; }
uint64_t status_link_reopens() { return link_reopens; }

} // namespace linux_platform

bool pf_status_publish(const StatusSnapshot& s) {
    using namespace linux_platform;
    if (server == nullptr) return false;
    history->record(s);
    auto page = std::make_shared<Page>();
    page->snapshot = s;
    page->history = *history;
    page->host = {link_reopens};
    {
        std::lock_guard<std::mutex> hold(page_lock);
        latest_page.swap(page);
    }
    return true; // the page before is let go here, outside the lock
}
