// One drive of the test application through WebKitWebDriver, over W3C WebDriver's
// HTTP protocol: find an element, click it, read a text that native code sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <thread>

#include "orvane/base/json.hpp"
#include "orvane/testing/support.hpp"

using namespace std::chrono_literals;

namespace {

// status stays 0 when the status line holds no number, so a caller that compares with 200 treats
// such an answer as a failure.
struct Response {
    int status = 0;
    std::string body;
};

// A one-request HTTP/1.1 client for the driver on the loopback address.
std::optional<Response> http(int port, const std::string& method, const std::string& path, const std::string& body = "") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    // The 20 seconds bound each recv, not the whole exchange. A driver that stalls ends the read
    // loop below instead of hanging the test.
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return std::nullopt;
    }
    // "Connection: close" makes the end of the stream mark the end of the answer. The read loop
    // relies on this, as it does not look at Content-Length.
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method != "GET") request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // send may take less than it was given, so the loop goes on from the bytes already sent.
    // MSG_NOSIGNAL turns a connection closed by the driver into an error here; without it SIGPIPE
    // would end the test program.
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
    close(fd);
    auto head_end = raw.find("\r\n\r\n");
    // An answer cut short before the blank line after its headers counts as no answer at all, the
    // same as a failed connection.
    if (raw.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos) return std::nullopt;
    Response r;
    // In "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at index 9 and stops at
    // the next space, giving 200.
    r.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    r.body = raw.substr(head_end + 4);
    return r;
}

// Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one. The
// socket is closed before returning because the driver has to bind that number itself.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The result includes the surrounding quotes, so it can be pasted into JSON text as a complete
// value.
std::string json_text(std::string_view s) {
    std::string out;
    orv::json::write_string(out, s);
    return out;
}

// The "value" member of a driver's answer.
orv::json::Value value_of(const Response& r) {
    // A body that does not parse, or has no such member, gives a default Value. Callers then find
    // no members and fail in their own assertions, where the body can be printed.
    auto v = orv::json::parse(r.body);
    if (!v || !v->find("value")) return {};
    return *v->find("value");
}

std::string element_id(const Response& r) {
    auto v = value_of(r);
    // WebDriver returns an element as an object with this fixed key, defined by the standard; the
    // member's text is the id used in later paths. An error answer lacks the key and gives an
    // empty string.
    const auto* id = v.find("element-6066-11e4-a52e-4f735466cecf");
    return id ? id->text : std::string();
}

// Owns the driver process: the constructor starts it, ready() waits until it answers, and the
// destructor stops and reaps it.
class Driver {
public:
    Driver(int port, const std::vector<std::string>& env) : port_(port) {
        std::string p = "--port=" + std::to_string(port);
        const char* argv[] = {"WebKitWebDriver", p.c_str(), nullptr};
        // A private copy of the environment, so the test process keeps its own. g_environ_setenv
        // may move the array, hence the reassignment in the loop.
        char** environment = g_get_environ();
        for (const auto& e : env) {
            // Splits at the first '=', so a value may itself contain one: "A=b=c" sets A to "b=c".
            auto eq = e.find('=');
            environment = g_environ_setenv(environment, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
        }
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the process to the destructor's waitpid; without it
        // GLib would detach the child and its exit could not be awaited.
        g_spawn_async(nullptr, const_cast<char**>(argv), environment,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                      &pid_, &error);
        g_strfreev(environment);
        if (error) {
            ADD_FAILURE() << "WebKitWebDriver cannot start: " << error->message;
            g_error_free(error);
            // Zero tells the destructor that there is no process to stop.
            pid_ = 0;
        }
    }
    ~Driver() {
        if (pid_ > 0) {
            // Let the driver reap the browser it started before it goes.
            std::string children = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
            auto end = std::chrono::steady_clock::now() + 3s;
            // The kernel lists the child pids in this file, so empty text means that no child is
            // left. After 3 seconds the driver is stopped regardless.
            while (!orv::testing::read_file(children).empty() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(20ms);
            kill(pid_, SIGTERM);
            end = std::chrono::steady_clock::now() + 3s;
            // WNOHANG returns 0 while the driver still runs. It gets 3 seconds to obey SIGTERM,
            // then SIGKILL, after which a blocking waitpid is sure to return.
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
    }
    bool ready() {
        // The process exists before it listens, so early connections are refused and http gives
        // nullopt; the loop retries until /status answers 200 or 10 seconds pass.
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (auto r = http(port_, "GET", "/status"); r && r->status == 200) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::optional<Response> call(const std::string& method, const std::string& path, const std::string& body = "") {
        return http(port_, method, path, body);
    }

private:
    int port_;
    GPid pid_ = 0;
};

TEST(WebDriver, DrivesTheTestApplication) {
    // Declared before the driver and so destroyed after it: the directory is removed once the
    // driver has been stopped.
    orv::testing::TempDir home;
    int port = free_port();
    Driver driver(port, {"XDG_DATA_HOME=" + home.path().string(), "XDG_CACHE_HOME=" + (home.path() / "cache").string()});
    ASSERT_TRUE(driver.ready());

    // The raw string stops right after "binary": because json_text supplies the quotes and escapes
    // any special characters in the path.
    std::string caps = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":)" +
                       json_text(orv::testing::program("webshell_testapp").string()) + R"(,"args":[]}}}})";
    auto created = driver.call("POST", "/session", caps);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 200) << created->body;
    auto session = value_of(*created);
    ASSERT_TRUE(session.find("sessionId")) << created->body;
    const std::string s = "/session/" + session.find("sessionId")->text;
    // The application names itself to the driver.
    const auto* caps_back = session.find("capabilities");
    ASSERT_TRUE(caps_back && caps_back->find("browserName"));
    EXPECT_EQ(caps_back->find("browserName")->text, "Webshell Test");

    auto url = driver.call("GET", s + "/url");
    ASSERT_TRUE(url);
    EXPECT_EQ(value_of(*url).text, "webshell://localhost/index.html");

    auto button = driver.call("POST", s + "/element", R"({"using":"css selector","value":"#greet"})");
    ASSERT_TRUE(button);
    std::string button_id = element_id(*button);
    ASSERT_FALSE(button_id.empty()) << button->body;
    auto clicked = driver.call("POST", s + "/element/" + button_id + "/click", "{}");
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->status, 200) << clicked->body;

    auto greeting = driver.call("POST", s + "/element", R"({"using":"css selector","value":"#greeting"})");
    ASSERT_TRUE(greeting);
    std::string greeting_id = element_id(*greeting);
    ASSERT_FALSE(greeting_id.empty()) << greeting->body;
    // The answer travels page → native → page; wait for it.
    std::string text;
    // The click returns without waiting for the greeting, so an empty text means "not yet" and is
    // asked for again. A failed request ends the test at once.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (text.empty() && std::chrono::steady_clock::now() < end) {
        auto r = driver.call("GET", s + "/element/" + greeting_id + "/text");
        ASSERT_TRUE(r);
        text = value_of(*r).text;
        if (text.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(text, "Hello, driver, from native code");

    // Ending the session closes the application, which lets the destructor's wait for the driver's
    // children finish early.
    driver.call("DELETE", s);
}

}  // namespace
