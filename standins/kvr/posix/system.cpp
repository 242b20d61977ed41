#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../kvr.hpp"

namespace orv::kvr {

std::string daemon_program_name() { return "standin_daemon"; }

void sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Alive and really a stand-in daemon: a pid file may outlive its process, and the pid
// may since belong to someone else.
bool standin_daemon_alive(std::uint32_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (ec || exe.filename() != daemon_program_name()) return false;
    // A zombie is gone for our purposes; its parent may never reap it.
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void end_process(std::uint32_t pid) { ::kill(static_cast<pid_t>(pid), SIGTERM); }

}  // namespace orv::kvr
