// The pipe connection and the two daemon clients against stand-in daemons running as
// real child processes on real pipes (sockets on Linux).

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/base/runtime.hpp"
#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/ipc.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/platform/pipe.hpp"
#include "orvane/testing/standin.hpp"
#include "shown.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orv::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::StandinDaemon;
using daemon_tests::shown;

// The odd full stop and colon come from joining: the message ends in a full stop, and a colon and
// a blank lead to its cause. In the expected texts this one stands first and the next one second.
constexpr std::string_view undecodable = "An IPC server response could not be decoded as the expected message type.: ";
// Stands for a line that arrived but is not the expected JSON. A line that is not valid UTF-8
// fails one stage earlier, while it is read, and so has another cause.
constexpr std::string_view unparseable = "Dropping server connection due to unparseable server message.: ";

std::string pid_of(const StandinDaemon& d) {
    // The line ending is cut off because the text is put straight into the expected JSON as a
    // number.
    std::string text = testing::read_file(d.pid_file());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Lets a test hand over bytes that are no valid text as a command-line option. Each byte gives two
// digits, high half first, so C3 becomes c3. Reading as unsigned char matters: a negative char
// would index outside the digits.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What one exchange gave: the proxy status as JSON, or the full error chain.
struct Outcome {
    std::string text;
    Clock::duration took{};
};

struct ProxyCase {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> files;
    // Given the daemon's pid and pipe name, the outcome expected (exactly).
    std::function<std::string(const std::string& pid, const std::string& pipe)> expected;
    // Proves that a wait really took place. Cases that run into a 5-second limit ask for 4900 ms,
    // which leaves a little room for timing.
    std::chrono::milliseconds at_least{0};
    // Well below the 5-second limits, so a case that should be answered quickly fails if it ends
    // through a time-out.
    std::chrono::milliseconds at_most{3000};
    // The caller's own moment to give up, after the start; none when 0.
    std::chrono::milliseconds give_up{0};
};

// The ports are put in as they are, so they must already be JSON.
std::string ports_of(const std::string& pid, const std::string& ports) {
    return R"({"pid":)" + pid + R"(,"listening_ports":)" + ports + "}";
}
const std::string default_ports = R"([{"port":8000,"label":"Stand-in web proxy"}])";

// Every case runs at the same time against a daemon of its own, so the two that
// wait for the 5-second limits cost 5 seconds in all.
TEST(IpcConnection, RepliesAndFailuresAgainstStandinDaemons) {
    // The expected function of one case holds this by reference, so it must be declared before the
    // table and outlive it.
    const std::string long_label(5000, 'x');
    const std::string status_line = R"({"DaemonStatusResp":{"pid":9,"listening_ports":[]}})";
    const std::vector<ProxyCase> cases = {
        {"plain answer", {}, {}, [](auto& pid, auto&) { return ports_of(pid, default_ports); }},
        {"ports from the state folder", {}, {{"proxy.json", R"([{"port":1,"label":"a"},[65535,"b"]])"}},
         [](auto& pid, auto&) { return ports_of(pid, R"([{"port":1,"label":"a"},{"port":65535,"label":"b"}])"); }},
        {"no final LF, then end of stream", {"--ending", "none"}, {},
         [](auto& pid, auto&) { return ports_of(pid, default_ports); }},
        {"CR LF ending", {"--ending", "crlf"}, {}, [](auto& pid, auto&) { return ports_of(pid, default_ports); }},
        {"line longer than the read buffer", {"--pad", "3000"},
         {{"proxy.json", R"([{"port":2,"label":")" + long_label + R"("}])"}},
         [&](auto& pid, auto&) { return ports_of(pid, R"([{"port":2,"label":")" + long_label + R"("}])"); }},
        {"a second line is never read", {"--then", "not json at all"}, {},
         [](auto& pid, auto&) { return ports_of(pid, default_ports); }},
        {"late reply within the limit", {"--delay-ms", "400"}, {},
         [](auto& pid, auto&) { return ports_of(pid, default_ports); }, 400ms},
        {"closed without writing", {"--close-without-reply"}, {},
         [](auto&, auto&) {
             // A stream that ends without a byte is handled as an empty line, which then fails as
             // JSON. Nothing was read, hence column 0.
             return "error: " + std::string(undecodable) + std::string(unparseable) +
                    "EOF while parsing a value at line 1 column 0";
         }},
        {"two values on one line", {"--reply", status_line + " " + status_line}, {},
         [](auto&, auto&) {
             // The first value fills columns 1 to 51 and the blank is 52, so the second value
             // starts at 53.
             return "error: " + std::string(undecodable) + std::string(unparseable) +
                    "trailing characters at line 1 column 53";
         }},
        {"bytes that are not UTF-8",
         {"--reply-hex", hex(R"({"DaemonStatusResp":{"pid":9,"listening_ports":[{"port":1,"label":")" "\xC3\x28" R"("}]}})")},
         {},
         [](auto&, auto&) {
             // C3 opens a two-byte character, but 28 is not a byte that can continue one.
             return "error: " + std::string(undecodable) +
                    "Failed to read from IPC connection.: stream did not contain valid UTF-8";
         }},
        {"unrecognised variant", {"--reply", R"({"DaemonStatus":{"pid":9,"listening_ports":[]}})"}, {},
         [](auto&, auto&) {
             return "error: " + std::string(undecodable) + std::string(unparseable) +
                    "unknown variant `DaemonStatus`, expected one of `DaemonStatusResp` at line 1 column 2";
         }},
        {"variant with data as a bare string", {"--reply", R"("DaemonStatusResp")"}, {},
         [](auto&, auto&) {
             // The bare string form belongs to variants without data, such as the credential
             // status request further down.
             return "error: " + std::string(undecodable) + std::string(unparseable) +
                    "invalid type: unit variant, expected variant `DaemonStatusResp` with data at line 1 column 1";
         }},
        {"no listening ports", {}, {{"proxy.json", "[]"}}, [](auto& pid, auto&) { return ports_of(pid, "[]"); }},
        {"a port of 0 spoils the reply",
         {"--reply", R"({"DaemonStatusResp":{"pid":9,"listening_ports":[[80,"a"],{"port":0,"label":"x"}]}})"}, {},
         [](auto&, auto&) {
             // Column 66 is the zero itself. The entry before it, in array form, is valid, yet one
             // bad port refuses the whole reply instead of being dropped.
             return "error: " + std::string(undecodable) + std::string(unparseable) +
                    "invalid value: integer `0`, expected a nonzero u16 at line 1 column 66";
         }},
        {"no answer", {"--no-reply"}, {},
         [](auto&, auto&) { return std::string("error: An IPC connection timed out while waiting for a response."); },
         4900ms, 8000ms},
        {"busy for good", {"--busy"}, {},
         [](auto&, auto& pipe) {
             // A busy pipe fails while connecting, so the message names the pipe, unlike the
             // time-out of a connection that was made but got no answer.
             return "error: Timed out waiting for busy named pipe " + pipe + ": deadline has elapsed";
         },
         4900ms, 8000ms},
        {"no answer before the caller gives up", {"--no-reply"}, {},
         [](auto&, auto&) { return std::string("error: An IPC connection timed out while waiting for a response."); },
         300ms, 2000ms, 300ms},
        {"busy until the caller gives up", {"--busy"}, {},
         [](auto&, auto& pipe) {
             // The caller's 300 ms cut the wait short, but the wording is the same as for the
             // built-in limit.
             return "error: Timed out waiting for busy named pipe " + pipe + ": deadline has elapsed";
         },
         300ms, 2000ms, 300ms},
        {"late reply before the caller gives up", {"--delay-ms", "200"}, {},
         [](auto& pid, auto&) { return ports_of(pid, default_ports); }, 200ms, 3000ms, 2000ms},
    };

    // Start the daemons side by side: on Wine each start takes a while.
    std::vector<std::future<std::unique_ptr<StandinDaemon>>> starting;
    for (const auto& c : cases)
        starting.push_back(std::async(std::launch::async, [&c] {
            return std::make_unique<StandinDaemon>("proxyd", c.options, c.files);
        }));
    std::vector<std::unique_ptr<StandinDaemon>> daemons;
    // Collects all the daemons before the first exchange starts, so the time they take to start is
    // not counted in any case.
    for (auto& s : starting) daemons.push_back(s.get());

    // Declared after the daemons and therefore destroyed before them.
    Runtime rt(4);
    std::vector<std::future<Outcome>> running;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        running.push_back(rt.spawn(
            [pipe = daemons[i]->pipe(), give_up = cases[i].give_up]() -> asio::awaitable<Outcome> {
                // Taken inside the coroutine, so time spent waiting for a free thread after the
                // spawn does not eat into a short deadline.
                const auto start = Clock::now();
                IpcDeadline deadline;
                if (give_up > 0ms) deadline = start + give_up;
                auto r = co_await get_proxy_daemon_status(pipe, deadline);
                co_return Outcome{shown(r), Clock::now() - start};
            },
            asio::use_future));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The exchanges are all under way by now, and each has measured its own time, so waiting
        // here in table order does not distort the later ones.
        const Outcome o = running[i].get();
        const auto& c = cases[i];
        EXPECT_EQ(o.text, c.expected(pid_of(*daemons[i]), daemons[i]->pipe())) << c.name;
        EXPECT_GE(o.took, c.at_least) << c.name;
        EXPECT_LE(o.took, c.at_most) << c.name;
    }
}

TEST(IpcConnection, NoPipeFailsAtOnce) {
    Runtime rt(1);
    const std::string pipe = testing::unique_pipe_name("proxyd");
    const auto start = Clock::now();
    auto r = block_on(rt, get_proxy_daemon_status(pipe));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Unable to connect to named pipe " + pipe);
    ASSERT_NE(r.error().cause(), nullptr);
    // The error number differs between platforms, so only the form of the text is checked.
    EXPECT_NE(r.error().cause()->message().find("(os error "), std::string::npos) << r.error().full();
    // A pipe that does not exist is not retried as a busy one is; a retry up to the limit would
    // take about 5 seconds.
    EXPECT_LT(took, 1s);
}

TEST(IpcConnection, BusyPipeIsRetriedUntilItAccepts) {
    StandinDaemon daemon("proxyd", {"--busy-ms", "200"});
    Runtime rt(1);
    // Only a pipe that is still busy now shows the retries.
    auto probe = platform::open_pipe(rt.executor(), daemon.pipe());
    ASSERT_TRUE(probe.has_value()) << probe.error().full();
    // A set value means that the probe got a connection, so the daemon no longer refuses and the
    // test could not show a retry. An unset value without an error means busy.
    if (*probe) GTEST_SKIP() << "the daemon stopped being busy before the first attempt";
    const auto start = Clock::now();
    auto r = block_on(rt, get_proxy_daemon_status(daemon.pipe()));
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_EQ(std::to_string(r->pid), pid_of(daemon));
    // Far less than the 200 ms of being busy, because part of that time has passed before the
    // clock starts.
    EXPECT_GE(took, 50ms);
    EXPECT_LT(took, 2s);
}

TEST(IpcConnection, ManyClientsAtOnceEachGetTheirAnswer) {
    StandinDaemon daemon("proxyd");
    Runtime rt(4);
    std::vector<std::future<Result<ProxyDaemonStatus>>> calls;
    // All 24 calls are started before the first result is waited for, so they compete for the one
    // daemon.
    for (int i = 0; i < 24; ++i)
        calls.push_back(rt.spawn(get_proxy_daemon_status(daemon.pipe()), asio::use_future));
    for (auto& c : calls) {
        auto r = c.get();
        ASSERT_TRUE(r.has_value()) << r.error().full();
        EXPECT_EQ(std::to_string(r->pid), pid_of(daemon));
    }
}

struct CredentialCase {
    std::string name;
    std::vector<std::string> options;
    std::optional<std::string> credential_file;
    std::string expected;
};

TEST(CredentialClient, StatusFromTheStandin) {
    // 09:08:07.5 at two hours ahead of UTC is 07:08:07.500Z, always shown here with three
    // decimals. A reply that is well formed but of another variant gets its own message, not the
    // decoding error. For the tenancy without a stack domain, column 45 is the brace that opens
    // the tenancy object.
    const std::vector<CredentialCase> cases = {
        {"logged out", {}, std::nullopt, R"({"token_expires_at":null,"existing_tenancy":null})"},
        {"logged in, offset converted to UTC",
         {},
         R"({"token_expires_at":"2031-05-06T09:08:07.5+02:00","existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}})",
         R"({"token_expires_at":"2031-05-06T07:08:07.500Z","existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}})"},
        {"wrong variant", {"--wrong-variant"}, std::nullopt,
         "error: Wrong message type received from the credential daemon in response to a CredentialStatusReq"},
        {"LogoutResp is the wrong variant", {"--reply", R"({"LogoutResp":{"error_message":null}})"}, std::nullopt,
         "error: Wrong message type received from the credential daemon in response to a CredentialStatusReq"},
        {"tenancy without its stack domain",
         {"--reply", R"({"CredentialStatusResp":{"existing_tenancy":{"tenant":"t"}}})"},
         std::nullopt,
         "error: " + std::string(undecodable) + std::string(unparseable) +
             "missing field `stack_domain` at line 1 column 45"},
    };
    std::vector<std::future<std::unique_ptr<StandinDaemon>>> starting;
    for (const auto& c : cases)
        starting.push_back(std::async(std::launch::async, [&c] {
            std::vector<std::pair<std::string, std::string>> files;
            if (c.credential_file) files.emplace_back("credential.json", *c.credential_file);
            return std::make_unique<StandinDaemon>("credentiald", c.options, files);
        }));
    Runtime rt(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The daemon lives for one turn of the loop, which covers the exchange. The cases may run
        // one by one, as none of them waits for a time limit.
        auto daemon = starting[i].get();
        auto r = block_on(rt, get_credential_status(daemon->pipe()));
        EXPECT_EQ(shown(r), cases[i].expected) << cases[i].name;
    }
}

// The exact bytes that reach the daemon, read by a server in this process.
TEST(IpcConnection, RequestLineOnTheWire) {
    Runtime rt(2);
    const std::string pipe = testing::unique_pipe_name("credentiald");
    // Created before the client starts, so that the client finds a pipe to connect to.
    auto server = platform::PipeServer::create(rt.executor(), pipe, {});
    ASSERT_TRUE(server.has_value()) << server.error().full();
    auto served = rt.spawn(
        [&]() -> asio::awaitable<std::string> {
            auto stream = co_await (*server)->accept();
            if (!stream) co_return "accept failed: " + stream.error().full();
            auto channel = IpcChannel::adopt(std::move(*stream));
            auto line = co_await channel.read_line();
            co_await channel.write_all(R"({"CredentialStatusResp":{}})" "\n");
            co_return line ? *line : "read failed: " + line.error().full();
        },
        asio::use_future);
    auto r = block_on(rt, get_credential_status(pipe));
    // EXPECT and not ASSERT, so that the test still goes on to served.get(). The serving coroutine
    // uses server by reference and must have ended before this function returns.
    EXPECT_TRUE(r.has_value()) << r.error().full();
    const std::string line = served.get();
    EXPECT_EQ(line, "\"CredentialStatusReq\"\n");
    // 19 letters, two quotes and the line feed, which read_line leaves on the line.
    EXPECT_EQ(line.size(), 22u);
}

TEST(IpcConnection, SendFailsWhenTheDaemonHasGone) {
    Runtime rt(2);
    const std::string pipe = testing::unique_pipe_name("proxyd");
    auto server = platform::PipeServer::create(rt.executor(), pipe, {});
    ASSERT_TRUE(server.has_value()) << server.error().full();
    using Connection = IpcConnection<ProxyDaemonRequest, ProxyDaemonResponse>;
    // ASSERT contains a plain return and cannot stand in a coroutine. Each step that goes wrong
    // therefore returns a text of its own, and the single comparison at the end shows how far it
    // got.
    auto result = block_on(rt, [&]() -> asio::awaitable<std::string> {
        // The daemon hangs up at once.
        auto hang_up = [&]() -> asio::awaitable<bool> {
            auto stream = co_await (*server)->accept();
            if (stream) stream->close();
            co_return stream.has_value();
        };
        auto accepting = asio::co_spawn(co_await asio::this_coro::executor, hang_up(), asio::use_awaitable);
        auto connection = co_await Connection::connect(pipe);
        if (!connection) co_return "connect failed: " + connection.error().full();
        // Waits until the server side has closed. Sending before that could find the other end
        // still open.
        if (!co_await std::move(accepting)) co_return "accept failed";
        // A large message, so that the write meets the closed end.
        const ProxyDaemonRequest big{proxy_request::NewVornhubCommanderAccessToken{std::string(1 << 20, 't')}};
        auto sent = co_await connection->send(big);
        if (sent) co_return "sent";
        // Only the outer message is compared, because the cause comes from the system and differs
        // between platforms.
        co_return sent.error().message();
    }());
    EXPECT_EQ(result, "Failed to send IPC message");
}

#ifndef _WIN32
// Abstract socket names have no access control, so a server of another user is refused.
TEST(PipeTransport, RefusesAServerOfAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    const std::string name = testing::unique_pipe_name("proxyd");
    // Carries one byte from the child to say that it is listening; without it the client could try
    // to connect too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The runtime is created after the fork, so the child does not inherit one whose threads are
    // missing.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after giving up root the process may no longer change it.
        // The child leaves through _exit so that it never runs the rest of the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Byte 0 stays zero from the initialisation, which makes the name an abstract one with no
        // file behind it.
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        // Counts the leading zero byte and the name but nothing after it. In an abstract name
        // trailing zeros are significant, so passing the full structure size would bind a
        // different name.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child ends early this returns 0 instead of blocking, since the parent has already
    // closed its own copy of the write end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    Runtime rt(1);
    auto r = block_on(rt, get_proxy_daemon_status(name));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked after the child has been killed and reaped, so that a failure here does not leave it
    // running.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "Unable to connect to named pipe " + name +
                                    ": the other end of the pipe runs as another user (uid 65534), neither this "
                                    "user nor root");
}
#endif

}  // namespace
}  // namespace orv::desktop
