#include "orvane/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>

#include "../src/program_search.hpp"
#include "../src/read_to_end.hpp"

extern char** environ;

namespace orv::platform {

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec, so that children started meanwhile by other threads do not keep
    // our write end open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(static_cast<std::uint32_t>(errno)));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 255;
}

void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// A child that is reaped in every case: when the task that started it is cancelled or
// destroyed before it has waited, a thread of its own does the wait.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) reap_in_background(pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its exit code once it has ended, without blocking a thread of the executor.
    asio::awaitable<std::uint32_t> wait(asio::any_io_executor ex) {
        int status = 0;
        // Once its pipes have closed, a child has mostly ended already.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) co_return done(status);
#ifdef SYS_pidfd_open
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#else
        const int pidfd = -1;
#endif
        if (pidfd >= 0) {
            // A pidfd becomes readable when the process ends.
            asio::posix::stream_descriptor d(ex, pidfd);
            co_await d.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            co_return done(status);
        }
        // Kernels without pidfds: a thread of its own waits, never one of the executor's. It
        // reaps the child itself, so this guard no longer does. Named first: GCC 12 destroys
        // a lambda written inside a co_await expression twice.
        auto wait_on_a_thread = [pid = std::exchange(pid_, -1)](auto handler) {
            std::thread([pid, h = std::move(handler)]() mutable {
                int st = 0;
                while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
                auto home = asio::get_associated_executor(h);
                asio::post(home, [h = std::move(h), st]() mutable { std::move(h)(st); });
            }).detach();
        };
        status = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(int)>(wait_on_a_thread,
                                                                                        asio::use_awaitable);
        co_return exit_code_of(status);
    }

private:
    std::uint32_t done(int status) {
        pid_ = -1;
        return exit_code_of(status);
    }

    pid_t pid_;
};

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// A regular file that we may run. As execvp does, the search passes over a folder or a
// file without execute permission and goes on.
bool is_program(const PlatformPath& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0;
}

// The file posix_spawn is given: a bare name found in the child's PATH, anything else as
// it is. posix_spawnp would search our PATH instead, and take its empty and relative
// entries to mean the current folder.
Result<PlatformPath> program_file(const PlatformPath& program, const EnvironmentMap& env) {
    if (!detail::is_bare_name(program.native())) return program;
    if (const auto path = env.find("PATH"); path != env.end())
        for (const auto& folder : detail::search_folders(path->second))
            if (is_program(folder / program)) return folder / program;
    return fail(system_error_text(ENOENT));
}

std::vector<char*> argv_of(const std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Result<std::uint32_t> spawn_detached(const PlatformPath& program, const std::vector<std::string>& args) {
    if (auto words = check_argument_words(args); !words) return std::unexpected(words.error());
    SpawnSetup setup;
    for (int fd = 0; fd < 3; ++fd)
        ::posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
    auto file = program_file(program, environment_snapshot());
    if (!file) return std::unexpected(file.error());
    std::vector<std::string> words = args;
    auto argv = argv_of(program.native(), words);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, file->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return fail(system_error_text(static_cast<std::uint32_t>(rc)));
    return static_cast<std::uint32_t>(pid);
}

std::string system_error_text(std::uint32_t code) {
    char buf[256];
    // The GNU strerror_r returns its text, which may or may not be `buf`.
    return ::strerror_r(static_cast<int>(code), buf, sizeof buf);
}

std::optional<PlatformPath> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

asio::awaitable<Result<ChildOutput>> run_captured(ChildCommand command) {
    auto ex = co_await asio::this_coro::executor;
    if (auto words = check_argument_words(command.args); !words) co_return std::unexpected(words.error());
    auto file = program_file(command.program, command.environment);
    if (!file) co_return std::unexpected(file.error());
    auto out = make_pipe();
    if (!out) co_return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) co_return std::unexpected(err.error());

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), 2);
    // The child starts with no blocked signals and SIGPIPE at its default.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string& program = command.program.native();
    auto argv = argv_of(program, command.args);
    std::vector<std::string> env_entries;
    env_entries.reserve(command.environment.size());
    for (const auto& [name, value] : command.environment) env_entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, file->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    out->write.reset();
    err->write.reset();
    if (rc != 0) co_return fail(system_error_text(static_cast<std::uint32_t>(rc)));

    Child child(pid);
    asio::posix::stream_descriptor out_stream(ex, out->read.release());
    asio::posix::stream_descriptor err_stream(ex, err->read.release());
    using namespace asio::experimental::awaitable_operators;
    // Both to their ends at once, so that a full pipe never stalls the child; then the exit.
    auto [stdout_bytes, stderr_bytes] = co_await (detail::read_to_end(out_stream) && detail::read_to_end(err_stream));
    const std::uint32_t code = co_await child.wait(ex);
    co_return ChildOutput{code, std::move(stdout_bytes), std::move(stderr_bytes)};
}

}  // namespace orv::platform
