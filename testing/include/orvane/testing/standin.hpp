#pragma once
// Child processes for tests, and the stand-in daemons run as real children.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/testing/support.hpp"

namespace orv::testing {

// A running child process, ended (if still running) when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running();
    // Its exit code once it has ended (-1 when ended by a signal); nullopt while it runs.
    std::optional<int> exit_code();
    // Asks it to end (SIGTERM on POSIX, TerminateProcess on Windows) and waits.
    void stop();

private:
    std::optional<int> exit_code_;
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

// A pipe name no other test uses.
std::string unique_pipe_name(std::string_view daemon);

// standin_daemon with a pipe, state folder and logs folder of its own. The
// constructor returns once the daemon serves (its pid file exists).
class StandinDaemon {
public:
    explicit StandinDaemon(std::string daemon, std::vector<std::string> options = {},
                           std::vector<std::pair<std::string, std::string>> state_files = {},
                           std::string pipe = {});  // empty: a unique name of its own

    const std::string& pipe() const { return pipe_; }
    std::filesystem::path state_dir() const { return dir_.path() / "state"; }
    std::filesystem::path logs_dir() const { return dir_.path() / "logs"; }
    std::filesystem::path pid_file() const { return state_dir() / (daemon_ + ".pid"); }
    ChildProcess& process() { return *process_; }

private:
    TempDir dir_;
    std::string daemon_;
    std::string pipe_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace orv::testing
