// The test application as a program of its own, for what needs a process:
// storage kept across two runs, start-up failures, and WebDriver.
//
//   webshell_testapp                       shows "main" and runs until closed
//   webshell_testapp --storage-write TEXT  stores TEXT in the page's local storage
//   webshell_testapp --storage-read        prints what the local storage holds
//   webshell_testapp --fail-setup          a setup hook that fails
//   webshell_testapp --ipc-probe           in a network namespace of its own, with a
//                                          server on 127.0.0.1:80: what reaches it
//                                          from the page (one JSON line)
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "testapp_context.hpp"

namespace ws = webshell;
using namespace std::chrono_literals;

namespace {

bool write_file(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f.flush());
}

// A network of this process alone, its loopback up; as root, or as root of a user
// namespace of its own. Must come before any thread.
std::string own_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into its namespace";
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0) close(s);
    return up ? "" : std::string("loopback: ") + std::strerror(errno);
}

// A plain HTTP server on 127.0.0.1:80 that notes each request line and answers "ok".
class Server {
public:
    std::string listen() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
            return std::string("listen on 127.0.0.1:80: ") + std::strerror(errno);
        thread_ = std::thread([this] { serve(); });
        return "";
    }
    ~Server() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(head.substr(0, head.find("\r\n")));
            }
            constexpr std::string_view answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nok";
            (void)!write(c, answer.data(), answer.size());
            close(c);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// Fetches from the page and from a script world of the test's own, which the page's
// policy does not bind; prints the outcomes and the request lines the server saw.
int ipc_probe() {
    if (auto failed = own_network(); !failed.empty()) {
        std::fprintf(stderr, "no network of its own: %s\n", failed.c_str());
        return 77;
    }
    Server server;
    if (auto failed = server.listen(); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 3;
    }
    auto app = ws::testing::test_builder(std::make_shared<ws::testing::Record>()).build(testapp_context());
    if (!app || !app->start()) return 3;
    auto main = app->window("main");
    if (!main || !ws::testing::wait_loaded(*main)) return 3;
    struct Probe {
        const char* name;
        const char* world;  // empty for the page's own
        const char* body;
    };
    // Each gives what the page got; the server notes what reached it.
#define WEBSHELL_FETCH(url)                                                  \
    "try { const r = await fetch('" url "'); return r.status + ' ' + await r.text(); }" \
    "catch (e) { return 'failed'; }"
    const Probe probes[] = {
        {"fetch of 127.0.0.1 from the test's world", "webshell-probe", WEBSHELL_FETCH("http://127.0.0.1/reachable")},
        {"fetch from the page", "", WEBSHELL_FETCH("http://ipc.localhost/probe")},
        {"fetch with the port and capitals", "", WEBSHELL_FETCH("http://IPC.localhost:80/upper")},
        {"fetch from the test's world", "webshell-probe", WEBSHELL_FETCH("http://ipc.localhost/other-world")},
        {"web socket from the page", "",
         "try { const s = new WebSocket('ws://ipc.localhost/socket');"
         "  return await new Promise((r) => { s.onopen = () => r('open'); s.onerror = () => r('failed');"
         "                                    setTimeout(() => r('no answer'), 5000); }); }"
         "catch (e) { return 'failed'; }"},
        {"beacon from the page", "",
         "navigator.sendBeacon('http://ipc.localhost/beacon', 'x');"
         "await new Promise((r) => setTimeout(r, 500)); return 'sent';"},
    };
#undef WEBSHELL_FETCH
    std::string out = "{\"outcomes\":{";
    for (const auto& p : probes) {
        auto r = ws::testing::eval(*main, p.body, 15s, p.world);
        if (out.back() != '{') out += ',';
        orv::json::write_string(out, p.name);
        out += ":" + (r ? *r : "\"eval: " + r.error().full() + "\"");
    }
    out += "},\"seen\":[";
    ws::testing::pump_for(300ms);
    for (const auto& line : server.seen()) {
        if (out.back() != '[') out += ',';
        orv::json::write_string(out, line);
    }
    out += "]}";
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--ipc-probe") return ipc_probe();
    auto record = std::make_shared<ws::testing::Record>();
    auto builder = ws::testing::test_builder(record);
    if (mode == "--fail-setup") {
        builder.setup([](ws::App&) -> orv::Result<void> { return orv::fail("the tray is missing", orv::Error("no bus")); });
    } else if (mode != "--storage-write" && mode != "--storage-read") {
        builder.setup([](ws::App& app) -> orv::Result<void> {
            if (auto main = app.window("main")) (void)main->show();
            return {};
        });
    }
    auto app = builder.build(testapp_context());
    if (!app) {
        std::fprintf(stderr, "Error: %s\n", app.error().full().c_str());
        return 1;
    }

    if (mode == "--storage-write" || mode == "--storage-read") {
        if (auto started = app->start(); !started) return 101;
        auto main = app->window("main");
        if (!main || !ws::testing::wait_loaded(*main)) return 3;
        std::string body = mode == "--storage-read" ? "return localStorage.getItem('kept');"
                                                    : "localStorage.setItem('kept', text); return localStorage.getItem('kept');";
        std::string script = mode == "--storage-write" && argc > 2
                                 ? "const text = " + [&] {
                                       std::string s;
                                       orv::json::write_string(s, argv[2]);
                                       return s;
                                   }() + ";" + body
                                 : body;
        auto result = ws::testing::eval(*main, script);
        if (!result) {
            std::fprintf(stderr, "script failed: %s\n", result.error().full().c_str());
            return 4;
        }
        std::printf("%s\n", result->c_str());
        std::fflush(stdout);
        app->exit(0);
    }
    return app->run();
}
