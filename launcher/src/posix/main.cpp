// launch_kvr stand-in: starts kvr from this program's own folder, in a session of its own,
// with this program's arguments unchanged, and exits without waiting for it.

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

int fail(std::string_view text) {
    std::string line = "Error: ";
    line += text;
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

int fail_os(int code) {
    return fail(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail_os(ec.value());
    if (!self.has_parent_path()) return fail("current executable has no parent directory");
    std::string tool = (self.parent_path() / "kvr").string();

    std::vector<char*> child_argv;
    child_argv.push_back(tool.data());
    for (int i = 1; i < argc; ++i) child_argv.push_back(argv[i]);
    child_argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no controlling terminal, and it outlives whoever started us.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, tool.c_str(), nullptr, &attr, child_argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail_os(rc);
    return 0;
}
