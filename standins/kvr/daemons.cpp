// start and stop: the stand-in daemons beside this program, tracked through the pid
// files they write once they serve their pipes.

#include <array>
#include <chrono>
#include <string_view>

#include "kvr.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/platform/process.hpp"

namespace orv::kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> daemons = {"credentiald", "proxyd"};
// One limit for both daemons together. The failure texts below spell out 10 seconds, so change
// them along with it.
constexpr auto patience = std::chrono::seconds(10);

fs::path pid_file(const fs::path& state, std::string_view daemon) {
    return state / (std::string(daemon) + ".pid");
}

// The live stand-in daemon that the pid file names, if any.
std::optional<std::uint32_t> running_pid(const fs::path& state, std::string_view daemon) {
    const auto text = read_whole(pid_file(state, daemon));
    if (!text) return std::nullopt;
    std::uint32_t pid = 0;
    // Tells a file with no digits, such as an empty one, from a pid of 0. "4711" with a line break
    // gives 4711.
    bool digits = false;
    for (const char c : *text) {
        if (c >= '0' && c <= '9') {
            pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
            digits = true;
        } else if (c != '\n' && c != '\r' && c != ' ') {
            return std::nullopt;
        }
    }
    if (!digits || !standin_daemon_alive(pid)) return std::nullopt;
    return pid;
}

template <class Done>
bool wait_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Checks the condition before the clock, so it is tried at least once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        sleep_ms(20);
    }
    return true;
}

}  // namespace

Outcome start_daemons(const fs::path& state) {
    const auto self = platform::current_exe();
    if (!self) return failure(1, "Unable to find the stand-in daemon: the program's own path is unknown\n");
    const fs::path program = self->parent_path() / daemon_program_name();
    // Tests give the daemons pipes of their own, so that runs side by side do not meet.
    const auto prefix = platform::env_text(platform::environment_snapshot(), "ORVANE_STANDIN_PIPE_PREFIX");
    std::vector<std::pair<std::string_view, std::uint32_t>> spawned;
    for (const auto daemon : daemons) {
        if (running_pid(state, daemon)) continue;
        std::error_code ec;
        // Removes a stale file before spawning, so that a pid file seen later comes from a new
        // daemon.
        fs::remove(pid_file(state, daemon), ec);
        std::vector<std::string> args{"--daemon", std::string(daemon)};
        if (prefix && !prefix->empty()) args.insert(args.end(), {"--pipe", *prefix + "\\" + std::string(daemon)});
        auto started = platform::spawn_detached(program, args);
        if (!started)
            return failure(1, "Unable to start " + std::string(daemon) + ": " + started.error().full() + "\n");
        spawned.emplace_back(daemon, *started);
    }
    std::optional<std::string_view> ended;
    const bool settled = wait_until([&] {
        // A spawned daemon may be gone while the pid file names another live one, for instance
        // from a second start at the same time; that is not a failure.
        for (const auto& [daemon, pid] : spawned) {
            // Ended without serving: no point in waiting for it.
            if (!standin_daemon_alive(pid) && !running_pid(state, daemon)) {
                ended = daemon;
                return true;
            }
        }
        for (const auto daemon : daemons)
            if (!running_pid(state, daemon)) return false;
        return true;
    });
    if (ended) return failure(1, "The stand-in " + std::string(*ended) + " ended before it served its pipe\n");
    if (!settled) return failure(1, "The daemons did not come up within 10 seconds\n");
    return success("KVR started.\n");
}

Outcome stop_daemons(const fs::path& state) {
    for (const auto daemon : daemons)
        if (const auto pid = running_pid(state, daemon)) end_process(*pid);
    const bool gone = wait_until([&] {
        for (const auto daemon : daemons)
            if (running_pid(state, daemon)) return false;
        return true;
    });
    if (!gone) return failure(1, "The daemons did not stop within 10 seconds\n");
    // A daemon that was ended from outside may not have removed its own pid file, so any that
    // remain are cleared here.
    for (const auto daemon : daemons) {
        std::error_code ec;
        fs::remove(pid_file(state, daemon), ec);
    }
    return success("KVR stopped.\n");
}

}  // namespace orv::kvr
