// The WebDriver client: plain HTTP/1.1 over a local TCP connection, one request each.

#include "webdriver.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <asio.hpp>

// Runs a WebKitWebDriver process on a free local port and talks to it with a new connection for
// each request. start spawns the program and polls it, open_session stores the session id, and the
// script calls put that id in their paths, so a session must be open before a script runs. All
// traffic goes through request, which reads the whole HTTP answer and hands it to answer_value.
// The object owns the process: a move passes the process id on, and the destructor ends the
// session, the browser and the driver in that order.
extern char** environ;

namespace orv::testing {

using namespace std::chrono_literals;

namespace {

// Port 0 makes the system pick an unused port. The acceptor closes on return, which gives the port
// up for the driver to bind.
unsigned short free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// Undoes HTTP chunked coding. For "4\r\nabcd\r\n0\r\n\r\n" the first line end is at 1, four bytes
// are copied, 1 + 2 + 4 + 2 = 9 bytes are dropped, and the zero length ends the loop. A length
// line without a hexadecimal number throws, which request turns into a failure.
std::string dechunk(std::string_view body) {
    std::string out;
    while (!body.empty()) {
        auto eol = body.find("\r\n");
        if (eol == std::string_view::npos) break;
        std::size_t size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
        if (size == 0) break;
        out += body.substr(eol + 2, size);
        body.remove_prefix(std::min(body.size(), eol + 2 + size + 2));
    }
    return out;
}

// Where a WebDriver answer keeps its result: {"value": ...}; errors carry value.error.
Result<json::Value> answer_value(int status, const std::string& body) {
    auto parsed = json::parse(body);
    if (!parsed) return fail("WebDriver answered " + std::to_string(status) + " with no JSON: " + body);
    const json::Value* value = parsed->find("value");
    if (!value) return fail("WebDriver answered without a value: " + body);
    if (status != 200) return fail("WebDriver answered " + std::to_string(status) + ": " + body);
    return *value;
}

}  // namespace

Result<WebDriver> WebDriver::start() {
    unsigned short port = free_port();
    std::string program = "/usr/bin/WebKitWebDriver";
    std::string port_arg = "--port=" + std::to_string(port);
    char* argv[] = {program.data(), port_arg.data(), nullptr};
    pid_t pid = -1;
    if (int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); rc != 0)
        return fail("Unable to start WebKitWebDriver: " + std::string(std::strerror(rc)));
    // From here on the process has an owner, so the failing return at the end stops it too.
    WebDriver driver(pid, port);
    // 100 tries with 50 ms between them give the driver about five seconds to come up. A refused
    // connection is just a failed try.
    for (int i = 0; i < 100; ++i) {
        if (auto status = driver.request("GET", "/status", {}); status) return driver;
        std::this_thread::sleep_for(50ms);
    }
    return fail("WebKitWebDriver did not answer on port " + std::to_string(port));
}

// The -1 left in the source makes its destructor return at once, so only the new owner stops the
// process.
WebDriver::WebDriver(WebDriver&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_), session_(std::move(other.session_)) {}

WebDriver::~WebDriver() {
    if (pid_ <= 0) return;
    if (!session_.empty()) (void)close_session();
    // The driver's browser goes with it, whether the session ended cleanly or not.
    for (pid_t child : child_processes(pid_)) kill(child, SIGKILL);
    // The driver goes after its children because they are found by their parent id, which changes
    // once the driver is dead.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

Result<json::Value> WebDriver::request(std::string_view method, const std::string& path, std::string_view body) {
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port_));
        // A driver that stops answering fails the request instead of hanging the test.
        timeval limit{60, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // With "Connection: close" the driver ends the connection after its answer, so reading up
        // to the end of file yields the whole answer.
        std::string req = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nConnection: close\r\n";
        if (method != "GET") {
            req += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n";
        }
        req += "\r\n";
        req += body;
        asio::write(socket, asio::buffer(req));
        std::string response;
        std::error_code ec;
        asio::read(socket, asio::dynamic_buffer(response), ec);
        if (ec && ec != asio::error::eof) return fail("WebDriver read failed: " + ec.message());
        auto head_end = response.find("\r\n\r\n");
        if (head_end == std::string::npos) return fail("WebDriver sent no HTTP answer");
        std::string head = response.substr(0, head_end);
        std::string payload = response.substr(head_end + 4);
        // In "HTTP/1.1 200 OK" the first blank is at 8, so the three characters from 9 on give
        // 200.
        int status = std::stoi(head.substr(head.find(' ') + 1, 3));
        // Header names ignore case, so the search runs on a lower-case copy.
        std::string lower_head;
        for (char c : head) lower_head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower_head.find("transfer-encoding: chunked") != std::string::npos) payload = dechunk(payload);
        return answer_value(status, payload);
    } catch (const std::exception& e) {
        return fail(std::string("WebDriver request failed: ") + e.what());
    }
}

Result<void> WebDriver::open_session(const std::filesystem::path& binary, const std::vector<std::string>& args) {
    std::string body;
    json::Writer w(body);
    w.begin_object().key("capabilities").begin_object().key("alwaysMatch").begin_object();
    w.key("webkitgtk:browserOptions").begin_object().key("binary").string(binary.string()).key("args").begin_array();
    for (const auto& a : args) w.string(a);
    w.end_array().end_object();
    w.end_object().end_object().end_object();
    auto value = request("POST", "/session", body);
    if (!value) return std::unexpected(value.error());
    const json::Value* id = value->find("sessionId");
    if (!id || id->type != json::Type::string) return fail("WebDriver gave no session id");
    session_ = id->text;
    return {};
}

Result<void> WebDriver::close_session() {
    auto value = request("DELETE", "/session/" + session_, {});
    // Cleared even if the request failed, so that the destructor does not try to close the same
    // session again.
    session_.clear();
    if (!value) return std::unexpected(value.error());
    return {};
}

namespace {
// The body is written as a JSON string, but args_json goes in as it stands and must already be the
// text of a JSON array.
std::string script_body(std::string_view body, std::string_view args_json) {
    std::string out;
    json::Writer w(out);
    w.begin_object().key("script").string(body).key("args").raw(args_json).end_object();
    return out;
}
}  // namespace

Result<json::Value> WebDriver::execute(std::string_view body, std::string_view args_json) {
    return request("POST", "/session/" + session_ + "/execute/sync", script_body(body, args_json));
}

Result<json::Value> WebDriver::execute_async(std::string_view body, std::string_view args_json) {
    return request("POST", "/session/" + session_ + "/execute/async", script_body(body, args_json));
}

// The body runs at least once, even with a zero timeout, and a failed run is repeated like an
// unmet condition. When time is up the last result may be a success that done refused, so the
// caller has to check the value.
Result<json::Value> WebDriver::wait_for(std::string_view body, const std::function<bool(const json::Value&)>& done,
                                        std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    Result<json::Value> last = fail("nothing ran");
    do {
        last = execute(body);
        if (last && done(*last)) return last;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return last;
}

std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then passed over.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold blanks, so read after its ")".
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // In "42 (a b) S 7" the ")" is followed by one blank, so reading two characters later
        // gives state S and parent 7.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

}  // namespace orv::testing
