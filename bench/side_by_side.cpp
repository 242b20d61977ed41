// The program's own code on the program's own runtime, beside the bare system calls that
// do the same work, in alternating rounds: the machines this runs on are shared and busy,
// so each round measures both sides close together and the minimum and median over the
// rounds are what count.
//
//     side_by_side [ROW...]        rows: P1 P1h P2 P3 P3r P4 (default: all)
//
// Environment: BENCH_ROUNDS (default 30), BENCH_SCALE (operations per round, times this
// factor; default 1), BENCH_WORKERS (the runtime's workers; default 0, the runtime's own
// choice, as the program makes it), BENCH_ONLY (program or baseline: one side alone).
//
// On standard output, one line per round as it ends and one per row at its end:
//     round <row> <program> <baseline>
//     <row> us <program min> <program median> <baseline min> <baseline median> <rounds>
// each figure the mean time of one operation in a round, in microseconds.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "bare_pipe.hpp"
#include "log_fixture.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/kvr.hpp"
#include "orvane/app/logs.hpp"
#include "orvane/app/status.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/testing/standin.hpp"
#include "standin_agent.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "side_by_side: %s\n", why.c_str());
    std::exit(1);
}

unsigned env_unsigned(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
}

double env_double(const char* name, double fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtod(v, nullptr);
}

// ---- the stand-in agent ----

using Agent = orv::bench::StandinAgent;

// ---- bare sides ----

// The local address probe with plain system calls: the same UDP socket, bind, connect and
// getsockname as the program's probe.
bool bare_address_probe() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    ::inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr;
    ::close(fd);
    return ok;
}

bool bare_host_name() {
    char name[257] = {};
    return ::gethostname(name, sizeof name - 1) == 0;
}

// Starts `argv` with standard output to /dev/null and waits for it; its exit code, or
// -1 when it could not run or did not end normally.
int spawn_and_wait(char* const argv[], bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// ---- rounds ----

struct Side {
    std::function<void(unsigned)> run;  // n operations; calls die() when one did not do its work
    bool skipped = false;
};

// n plain calls of `op` on this thread.
Side each(std::function<void()> op) {
    return {[op = std::move(op)](unsigned n) {
        for (unsigned i = 0; i < n; ++i) op();
    }};
}

// n awaits of `op` inside one task of the runtime, as the program's tasks make them: the
// watcher's pass and each command call are a task, and the hand-off from this thread into
// the task and back is paid once per round, not once per operation.
Side in_task(orv::Runtime& runtime, std::function<asio::awaitable<void>()> op) {
    return {[&runtime, op = std::move(op)](unsigned n) {
        orv::block_on(runtime, [](auto op, unsigned n) -> asio::awaitable<void> {
            for (unsigned i = 0; i < n; ++i) co_await op();
        }(op, n));
    }};
}

struct Row {
    std::string name;
    unsigned per_round;  // operations per side and round
    Side program, baseline;
};

// BENCH_ONLY=program or BENCH_ONLY=baseline runs one side alone (for profiles); the
// other side's figures are then 0.
const char* only_side() {
    const char* v = std::getenv("BENCH_ONLY");
    return v != nullptr ? v : "";
}

double mean_us(const Side& side, unsigned n) {
    if (side.skipped) return 0;
    const auto start = Clock::now();
    side.run(n);
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    return took.count() / n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void run_row(Row row, unsigned rounds) {
    row.program.skipped = std::strcmp(only_side(), "baseline") == 0;
    row.baseline.skipped = std::strcmp(only_side(), "program") == 0;
    // One round of each first, unrecorded: the first calls pay for page faults and caches.
    mean_us(row.program, row.per_round);
    mean_us(row.baseline, row.per_round);
    std::vector<double> program, baseline;
    for (unsigned r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            program.push_back(mean_us(row.program, row.per_round));
            baseline.push_back(mean_us(row.baseline, row.per_round));
        } else {
            baseline.push_back(mean_us(row.baseline, row.per_round));
            program.push_back(mean_us(row.program, row.per_round));
        }
        // Each round as it ends, so that a run that crashes still leaves its rounds.
        std::printf("round %s %.3f %.3f\n", row.name.c_str(), program.back(), baseline.back());
        std::fflush(stdout);
    }
    std::printf("%s us %.3f %.3f %.3f %.3f %u\n", row.name.c_str(), *std::min_element(program.begin(), program.end()),
                median(program), *std::min_element(baseline.begin(), baseline.end()), median(baseline), rounds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"P1", "P1h", "P2", "P3", "P3r", "P4"};
    const unsigned rounds = std::max(1u, env_unsigned("BENCH_ROUNDS", 30));
    const double scale = std::max(0.01, env_double("BENCH_SCALE", 1.0));
    const auto ops = [scale](unsigned n) { return std::max(1u, static_cast<unsigned>(n * scale)); };

    // The tool runs are /bin/true: what is measured is the runner, not a tool.
    ::setenv("ORVANE_KVR_PATH", "/bin/true", 1);

    orv::bench::Logs logs;
    Agent agent(logs.dir);
    orv::Runtime runtime(env_unsigned("BENCH_WORKERS", 0));
    orv::app::AppState& state = *agent.state;

    const std::string proxy_pipe = agent.proxy->pipe();
    const std::string credential_pipe = agent.credential->pipe();
    const auto bare_exchange = [](const std::string& pipe, std::string_view request) {
        if (orv::bench::bare_round_trip(pipe, request) == 0) die("no bare reply on " + pipe);
    };

    // get_logs as the page calls it for "All" with a search text.
    auto logs_args = orv::json::parse(R"({"query":"error","sinceMinutes":null})");
    if (!logs_args) die("bad get_logs arguments");
    std::string grep = "grep", flags = "-ci", query = "error", first = logs.files[0].string(),
                second = logs.files[1].string(), true_program = "/bin/true";
    char* grep_argv[] = {grep.data(), flags.data(), query.data(), first.data(), second.data(), nullptr};
    char* true_argv[] = {true_program.data(), nullptr};
    const auto grep_once = [&] {
        // 1 means no line matched, which is still a whole run.
        if (const int code = spawn_and_wait(grep_argv, true); code < 0 || code > 1) die("grep failed");
    };

    std::vector<Row> rows;
    const auto proxy_status = [&]() -> asio::awaitable<void> {
        auto r = co_await orv::desktop::get_proxy_daemon_status(proxy_pipe);
        if (!r || r->listening_ports.size() != 2) die("no proxy daemon status");
    };
    rows.push_back({"P1", ops(200), in_task(runtime, proxy_status),
                    each([&] { bare_exchange(proxy_pipe, "\"DaemonStatusReq\"\n"); })});
    // The same round trip as a task of its own, started from this thread and waited for.
    rows.push_back({"P1h", ops(200), each([&] { orv::block_on(runtime, proxy_status()); }),
                    each([&] { bare_exchange(proxy_pipe, "\"DaemonStatusReq\"\n"); })});
    rows.push_back({"P2", ops(100), in_task(runtime, [&]() -> asio::awaitable<void> {
                        auto s = co_await orv::app::collect_status(state);
                        if (!s.daemon.credentialDaemonRunning || !s.daemon.proxyDaemonRunning ||
                            s.daemon.proxying.size() != 2 || s.user.state != orv::app::LoginState::loggedIn ||
                            !s.device.ipAddress)
                            die("incomplete status");
                    }),
                    each([&] {
                        bare_exchange(credential_pipe, "\"CredentialStatusReq\"\n");
                        bare_exchange(proxy_pipe, "\"DaemonStatusReq\"\n");
                        if (!bare_address_probe() || !bare_host_name()) die("no bare address or name");
                    })});
    rows.push_back({"P3", ops(10), each([&] {
                        orv::app::CommandContext ctx{state, runtime};
                        auto r = orv::block_on(runtime, orv::app::get_logs(*logs_args, ctx));
                        if (!r || r->size() < 1000) die("get_logs failed");
                    }),
                    each(grep_once)});
    rows.push_back({"P3r", ops(10), each([&] {
                        auto r = orv::app::read_logs_at(logs.dir, std::nullopt, "error", orv::now_utc());
                        if (!r || r->empty()) die("read_logs_at failed");
                    }),
                    each(grep_once)});
    rows.push_back({"P4", ops(40), in_task(runtime, []() -> asio::awaitable<void> {
                        auto r = co_await orv::app::run_kvr({});
                        if (!r) die("run_kvr failed: " + r.error());
                    }),
                    each([&] {
                        if (spawn_and_wait(true_argv, false) != 0) die("/bin/true failed");
                    })});

    for (const auto& name : wanted) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        if (row == rows.end()) die("no row " + name);
        run_row(*row, rounds);
    }
    runtime.shutdown();
    return 0;
}
