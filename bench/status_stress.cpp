// Status collections by the million on the program's own runtime, one worker
// per core: watcher passes, "get_status" calls, direct collections and tool
// runs all overlap, as they do when a user clicks around while the watcher
// polls.
//
//     status_stress [--collections N] [--per-child N]
//
// The collections run in child processes of at most --per-child collections
// each, so that a crash is counted and the run goes on. Prints the count, the
// crashes and the time; exits non-zero when a child crashed or the count was
// not reached.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/app/dispatcher.hpp"
#include "orvane/app/kvr.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/tray.hpp"
#include "orvane/app/watcher.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/standin.hpp"
#include "standin_agent.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Concurrent load of each kind within one child.
constexpr int collecting_tasks = 12;
constexpr int get_status_callers = 6;
constexpr int tool_tasks = 3;

class QuietShell final : public orv::app::DesktopShell {
public:
    orv::Result<void> open_path(const std::filesystem::path&) const override { return {}; }
    std::string version() const override { return "0"; }
    void show_main_window() const override {}
    orv::Result<void> emit(std::string_view, std::string) const override { return {}; }
};

class NoWindow final : public orv::app::CallingWindow {
public:
    bool has_single_web_view() const override { return true; }
    orv::Result<void> set_skip_taskbar(bool) const override { return {}; }
};

struct Counts {
    std::atomic<long> collections{0};
    std::atomic<long> incomplete{0};
    long target = 0;

    bool done() const { return collections.load(std::memory_order_relaxed) >= target; }
    void count(const orv::app::DesktopStatus& s) {
        if (!s.daemon.credentialDaemonRunning || !s.daemon.proxyDaemonRunning || s.daemon.proxying.size() != 2)
            incomplete.fetch_add(1, std::memory_order_relaxed);
        collections.fetch_add(1, std::memory_order_relaxed);
    }
};

int run_child(long target, const std::string& prefix) {
    // The runtime goes last: the state's notifier may still hold a waiting task.
    orv::Runtime rt(std::max(1u, std::thread::hardware_concurrency()));
    const auto unused = *orv::platform::Utf8Path::from_utf8("unused");
    orv::app::AppState state(orv::desktop::DesktopPaths{unused, unused, unused, prefix});
    Counts counts;
    counts.target = target;

    orv::app::StatusOutlets outlets;
    outlets.emit = [](std::string_view, const std::string&) -> orv::Result<void> { return {}; };
    outlets.refresh_tray_menu = [](const orv::app::DesktopStatus&) {};
    orv::app::StatusCollector counting = [&counts](orv::app::AppState& s) -> asio::awaitable<orv::app::DesktopStatus> {
        auto status = co_await orv::app::collect_status(s);
        counts.count(status);
        co_return status;
    };
    rt.spawn(orv::app::watch_status(state, outlets, counting));

    std::vector<std::future<void>> loops;
    for (int i = 0; i < collecting_tasks; ++i) {
        auto collecting = [&]() -> asio::awaitable<void> {
            while (!counts.done())
                counts.count(co_await orv::app::collect_status(state));
        };
        loops.push_back(rt.spawn(collecting, asio::use_future));
    }
    // Each kvr run wakes the watcher, so it passes far more often than every 3 s.
    auto shell = std::make_shared<QuietShell>();
    for (int i = 0; i < tool_tasks; ++i) {
        auto running_tools = [&, i]() -> asio::awaitable<void> {
            orv::app::CommandContext ctx{state, rt};
            for (int round = 0; !counts.done(); ++round) {
                if ((round + i) % 4 == 0) {
                    std::string entry = "start";
                    co_await orv::app::run_tray_action(ctx, shell, std::move(entry));
                } else {
                    std::vector<std::string> args{"start"};
                    (void)co_await orv::app::run_action(state, std::move(args));
                }
            }
        };
        loops.push_back(rt.spawn(running_tools, asio::use_future));
    }
    std::vector<std::thread> callers;
    for (int i = 0; i < get_status_callers; ++i) {
        callers.emplace_back([&] {
            orv::app::DispatchContext ctx{state, rt, shell};
            NoWindow window;
            while (!counts.done()) {
                // Shared with the answer: the worker may still be inside set_value when
                // this thread, woken by it, moves on.
                auto answered = std::make_shared<std::promise<orv::app::CommandResult>>();
                auto answer = answered->get_future();
                orv::app::dispatch_command(ctx, "get_status", {}, window,
                                           [answered](orv::app::CommandResult r) { answered->set_value(std::move(r)); });
                if (answer.get()) counts.collections.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (auto& l : loops)
        l.get();
    for (auto& c : callers)
        c.join();
    rt.shutdown();
    std::printf("%ld %ld\n", counts.collections.load(), counts.incomplete.load());
    return 0;
}

struct ChildOutcome {
    long collections = 0;
    long incomplete = 0;
    std::optional<int> signal;
    int exit_code = 0;
};

ChildOutcome run_one_child(long target, const std::string& prefix) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string count = std::to_string(target);
    std::vector<char*> argv{self.data(), const_cast<char*>("--child"), count.data(), const_cast<char*>(prefix.c_str()),
                            nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        std::fprintf(stderr, "posix_spawn: %s\n", std::strerror(rc));
        std::exit(2);
    }
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        return outcome;
    }
    outcome.exit_code = WEXITSTATUS(status);
    std::sscanf(out.c_str(), "%ld %ld", &outcome.collections, &outcome.incomplete);
    return outcome;
}

long number_after(int& i, int argc, char** argv) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a number\n", argv[i]);
        std::exit(2);
    }
    return std::atol(argv[++i]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--child") return run_child(std::atol(argv[2]), argv[3]);

    long total = 1'000'000;
    long per_child = 100'000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--collections")
            total = number_after(i, argc, argv);
        else if (a == "--per-child")
            per_child = number_after(i, argc, argv);
        else {
            std::fprintf(stderr, "usage: %s [--collections N] [--per-child N]\n", argv[0]);
            return 2;
        }
    }

    // Every tool run is a real child that does nothing.
    ::setenv("ORVANE_KVR_PATH", "/bin/true", 1);
    orv::bench::StandinAgent agent;
    const std::string& prefix = agent.prefix;

    const auto start = Clock::now();
    long collections = 0, incomplete = 0, crashes = 0, children = 0;
    while (collections < total) {
        const auto outcome = run_one_child(std::min(per_child, total - collections), prefix);
        ++children;
        if (outcome.signal) {
            ++crashes;
            std::fprintf(stderr, "child %ld died of signal %d (%s)\n", children, *outcome.signal,
                         strsignal(*outcome.signal));
            if (crashes >= 10) break;
            continue;
        }
        if (outcome.exit_code != 0 || outcome.collections == 0) {
            std::fprintf(stderr, "child %ld ended with %d after %ld collections\n", children, outcome.exit_code,
                         outcome.collections);
            ++crashes;
            if (crashes >= 10) break;
            continue;
        }
        collections += outcome.collections;
        incomplete += outcome.incomplete;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "collections: %ld\ncrashes: %ld\nincomplete answers: "
        "%ld\nchildren: %ld\ntime: %.1f s (%.0f per s)\n",
        collections, crashes, incomplete, children, seconds, collections / seconds);
    return crashes == 0 && collections >= total ? 0 : 1;
}
