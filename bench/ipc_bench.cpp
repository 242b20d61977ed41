// One status round trip to a stand-in proxy daemon: through get_proxy_daemon_status,
// and as bare system calls on the same kind of socket to the same daemon.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio.hpp>

#include "orvane/desktop/proxy_daemon.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Daemon {
public:
    Daemon() {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("orvane-bench-" + std::to_string(rd()));
        fs::create_directories(dir_);
        pipe_ = "\\\\.\\pipe\\orvane-bench-" + std::to_string(::getpid()) + "\\proxyd";
        const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "standin_daemon").string();
        const std::string state = (dir_ / "state").string(), logs = (dir_ / "logs").string();
        const char* argv[] = {program.c_str(), "--daemon", "proxyd", "--pipe", pipe_.c_str(), "--state",
                              state.c_str(), "--logs", logs.c_str(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("cannot start " + program);
        while (!fs::exists(dir_ / "state" / "proxyd.pid")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Daemon() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& pipe() const { return pipe_; }

private:
    fs::path dir_;
    std::string pipe_;
    pid_t pid_ = -1;
};

Daemon& daemon() {
    static Daemon d;
    return d;
}

void BM_GetProxyDaemonStatus(benchmark::State& state) {
    const std::string pipe = daemon().pipe();
    asio::io_context io(1);
    for (auto _ : state) {
        bool ok = false;
        asio::co_spawn(io, orv::desktop::get_proxy_daemon_status(pipe),
                       [&](std::exception_ptr, orv::Result<orv::desktop::ProxyDaemonStatus> r) {
                           ok = r.has_value() && !r->listening_ports.empty();
                       });
        io.run();
        io.restart();
        if (!ok) {
            state.SkipWithError("no status");
            break;
        }
    }
}
BENCHMARK(BM_GetProxyDaemonStatus)->Unit(benchmark::kMicrosecond);

void BM_BareSocketRoundTrip(benchmark::State& state) {
    const std::string pipe = daemon().pipe();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, pipe.data(), pipe.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + pipe.size());
    static constexpr char request[] = "\"DaemonStatusReq\"\n";
    char reply[4096];
    for (auto _ : state) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
            ::write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) {
            state.SkipWithError("connect or write failed");
            break;
        }
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(reply, '\n', got) != nullptr || got == sizeof reply) break;
        }
        ::close(fd);
        benchmark::DoNotOptimize(got);
        if (got == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_BareSocketRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
