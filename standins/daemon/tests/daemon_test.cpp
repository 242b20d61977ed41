// The stand-in daemon as other tests and people rely on it: where it keeps its pid
// file and logs, how it ends, and the requests beyond the status ones.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "orvane/base/datetime.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/ipc.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/testing/standin.hpp"

namespace orv::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::StandinDaemon;

// These tests run the daemon as a real child process, talk to it over its pipe and compare the
// answers with its pid file, log and state folder. Starting and ending happen in another process,
// so wait_for polls a condition every 10 ms instead of relying on fixed sleeps; it checks the
// condition before the deadline and returns false once the limit has passed. Requests without a
// ready-made client function go through exchange, which blocks on a Runtime until the typed
// response or an error is there.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The pid file ends in a line break, which has to go before it can be compared with a bare number.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The response comes back as the whole variant, so callers pick the expected alternative with
// std::get, which throws on any other.
template <class Request, class Response>
Result<Response> exchange(Runtime& rt, const std::string& pipe, Request request) {
    return block_on(rt, ipc_exchange<Request, Response>(pipe, std::move(request)));
}

TEST(StandinDaemon, PidFileLogLinesAndShutdown) {
    StandinDaemon daemon("proxyd");
    Runtime rt(1);
    auto status = block_on(rt, get_proxy_daemon_status(daemon.pipe()));
    ASSERT_TRUE(status.has_value()) << status.error().full();
    EXPECT_EQ(trimmed(testing::read_file(daemon.pid_file())), std::to_string(status->pid));

    // ShutdownCmd ends it cleanly, without an answer, and the pid file goes with it.
    using Connection = IpcConnection<ProxyDaemonRequest, ProxyDaemonResponse>;
    // Uses the connection directly, because ShutdownCmd gets no answer and an exchange would wait
    // for one.
    auto sent = block_on(rt, [&]() -> asio::awaitable<Result<void>> {
        auto c = co_await Connection::connect(daemon.pipe());
        if (!c) co_return std::unexpected(c.error());
        const ProxyDaemonRequest shutdown{proxy_request::ShutdownCmd{}};
        co_return co_await c->send(shutdown);
    }());
    ASSERT_TRUE(sent.has_value()) << sent.error().full();
    // Waits for the process to end before looking at the exit code and the pid file, as the daemon
    // removes that file only after its loop has stopped.
    EXPECT_TRUE(wait_for([&] { return !daemon.process().running(); }));
    EXPECT_EQ(daemon.process().exit_code(), 0);
    EXPECT_FALSE(fs::exists(daemon.pid_file()));

    // Every line starts with a time stamp as the log reader expects, then a space.
    DateTimeSyntax log_syntax;
    // The date and the time must not be separated by a space, because the loop below takes
    // everything before the first space as the time stamp.
    log_syntax.space_separator = false;
    log_syntax.utc_word = false;
    std::istringstream log(testing::read_file(daemon.logs_dir() / "proxy-daemon.log"));
    std::string line;
    std::vector<std::string> texts;
    while (std::getline(log, line)) {
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_TRUE(parse_date_time(line.substr(0, space), log_syntax).has_value()) << line;
        texts.push_back(line.substr(space + 1));
    }
    // One line each for the start, the status request, the shutdown and the stop. This is an
    // ASSERT because the lines below index into texts.
    ASSERT_EQ(texts.size(), 4u);
    // Only the beginning is compared, since the pipe name follows the pid.
    EXPECT_TRUE(texts[0].starts_with("INFO proxyd: stand-in started, pid " + std::to_string(status->pid)));
    EXPECT_EQ(texts[1], "INFO proxyd: answered DaemonStatusReq with 1 listening port(s)");
    EXPECT_EQ(texts[2], "INFO proxyd: shutting down on request");
    EXPECT_EQ(texts[3], "INFO proxyd: stand-in stopped");
}

// The order of the requests matters: the status and the token need credential.json, which Logout
// then deletes.
TEST(StandinDaemon, CredentialRequestsFollowTheStateFolder) {
    StandinDaemon daemon("credentiald", {},
                         {{"credential.json", R"({"token_expires_at":"2030-01-01T00:00:00Z","existing_tenancy":null})"}});
    Runtime rt(1);
    auto in = block_on(rt, get_credential_status(daemon.pipe()));
    ASSERT_TRUE(in.has_value()) << in.error().full();
    EXPECT_EQ(format_date_time(in->token_expires_at.value()), "2030-01-01T00:00:00Z");

    using namespace credential_request;
    auto status = exchange<CredentialDaemonRequest, CredentialDaemonResponse>(rt, daemon.pipe(), DaemonStatusReq{});
    ASSERT_TRUE(status.has_value()) << status.error().full();
    const auto& own = std::get<credential_response::DaemonStatusResp>(*status).data;
    // Shows that the process answering on the pipe is the one that wrote the pid file.
    EXPECT_EQ(std::to_string(own.pid), trimmed(testing::read_file(daemon.pid_file())));

    auto token = exchange<CredentialDaemonRequest, CredentialDaemonResponse>(rt, daemon.pipe(), VornhubCommanderAccessTokenReq{});
    ASSERT_TRUE(token.has_value()) << token.error().full();
    EXPECT_TRUE(std::get<credential_response::VornhubCommanderAccessTokenResp>(*token).data.access_token.has_value());

    auto out = exchange<CredentialDaemonRequest, CredentialDaemonResponse>(rt, daemon.pipe(), Logout{});
    ASSERT_TRUE(out.has_value()) << out.error().full();
    EXPECT_TRUE(std::holds_alternative<credential_response::LogoutResp>(*out));
    EXPECT_FALSE(fs::exists(daemon.state_dir() / "credential.json"));
    auto after = block_on(rt, get_credential_status(daemon.pipe()));
    ASSERT_TRUE(after.has_value()) << after.error().full();
    // With the file gone, the status has to equal a default one, which is how the daemon says
    // logged out.
    EXPECT_EQ(*after, CredentialStatus{});
}

// Changes the environment of the test process, which the child then starts with. The old values
// are read first and put back at the end, so that later tests do not see the temporary folder.
TEST(StandinDaemon, StateFolderFromTheEnvironmentOrTheHomeFolder) {
    testing::TempDir dir;
    const auto saved_dir = platform::env_text(platform::environment_snapshot(), "ORVANE_STANDIN_DIR");
    const auto saved_home = platform::env_text(platform::environment_snapshot(), "USERPROFILE");
    struct Cases {
        std::optional<std::string> standin_dir;
        fs::path expected_state;
    };
    // An empty variable has to act like an unset one: the second and third cases expect the same
    // home folder.
    const Cases cases[] = {
        {(dir.path() / "from-env").string(), dir.path() / "from-env"},
        {"", dir.path() / "AppData" / "Local" / "OrvaneDesktop" / "Standin"},
        {std::nullopt, dir.path() / "AppData" / "Local" / "OrvaneDesktop" / "Standin"},
    };
    platform::set_env("USERPROFILE", dir.path().string());
    for (const auto& c : cases) {
        platform::set_env("ORVANE_STANDIN_DIR", c.standin_dir);
        const auto pid_file = c.expected_state / "credentiald.pid";
        // The logs folder of the desktop paths, under the same home folder. Its first line
        // comes just after the pid file.
        const auto log = dir.path() / "AppData" / "Local" / "OrvaneDesktop" / "Logs" / "credential-daemon.log";
        {
            // No --state or --logs is given, so both folders have to come from the environment.
            ChildProcess child(testing::program("standin_daemon"),
                               {"--daemon", "credentiald", "--pipe", testing::unique_pipe_name("credentiald")});
            // Also stops waiting when the child has ended, so a failed start does not use up the
            // full 20 seconds.
            EXPECT_TRUE(wait_for([&] { return (fs::exists(pid_file) && fs::exists(log)) || !child.running(); }));
            EXPECT_TRUE(fs::exists(pid_file)) << pid_file.string();
        }
        EXPECT_TRUE(fs::exists(log));
        std::error_code ec;
        // The last two cases share a folder, so a pid file left by one would satisfy the wait of
        // the next before its daemon had started.
        fs::remove(pid_file, ec);
    }
    platform::set_env("ORVANE_STANDIN_DIR", saved_dir);
    platform::set_env("USERPROFILE", saved_home);
}

TEST(StandinDaemon, RefusesBadOptionsAndATakenPipe) {
    StandinDaemon first("proxyd");
    testing::TempDir elsewhere;
    const std::string state = elsewhere.path().string(), logs = (elsewhere.path() / "logs").string();
    // Each entry pairs arguments with the expected exit code: 2 for options that do not parse, 1
    // for a pipe that cannot be served.
    std::vector<std::pair<std::vector<std::string>, int>> bad = {
        {{"--daemon", "other"}, 2},
        {{"--daemon", "proxyd", "--delay-ms", "soon"}, 2},
        {{"--daemon", "proxyd", "--reply-hex", "zz"}, 2},
        {{"--daemon", "proxyd", "--frobnicate"}, 2},
    };
#ifndef _WIN32
    // Windows refuses a second server through the first-instance flag, which Wine ignores.
    bad.push_back({{"--daemon", "proxyd", "--pipe", first.pipe(), "--state", state, "--logs", logs}, 1});
#endif
    for (const auto& [args, code] : bad) {
        ChildProcess child(testing::program("standin_daemon"), args);
        EXPECT_TRUE(wait_for([&] { return !child.running(); })) << args.back();
        EXPECT_EQ(child.exit_code(), code) << args.back();
    }
    // The pid file is written only once the pipe is held, so a refused daemon must not leave one.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "proxyd.pid"));
    Runtime rt(1);
    // The failed attempts must not have disturbed the daemon that already held the pipe.
    auto still = block_on(rt, get_proxy_daemon_status(first.pipe()));
    EXPECT_TRUE(still.has_value()) << still.error().full();
}

}  // namespace
}  // namespace orv::desktop
