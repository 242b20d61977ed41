/*
 * Starts real child programs for tests and follows them until they end, with one ChildProcess for
 * Windows and one for POSIX behind the same methods. The stored process handle or pid doubles as
 * the state: it is set while the exit is still to be collected and reset once exit_code_ has been
 * filled in. StandinDaemon builds on this: it writes the state files, starts the standin_daemon
 * program with a pipe name, and its constructor returns only when the pid file exists.
 */
#include "orvane/testing/standin.hpp"

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace orv::testing {

#ifdef _WIN32
namespace {
// One argument quoted by the rules that CommandLineToArgvW undoes.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only in front of a quote. One backslash before a quote becomes 1
        // * 2 + 1 = 3 and then the quote; before another character it stays one.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Trailing backslashes end up before the closing quote, so they are doubled to keep that quote
    // from being escaped.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The call without a buffer only measures. The size is passed explicitly, so n counts no
    // terminator.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}
}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::wstring line = quoted(program.wstring());
    for (const auto& a : args) line += L" " + quoted(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, which is why it gets the mutable buffer of
    // `line`.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        throw std::runtime_error("cannot start " + program.string());
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (process_ == nullptr) return false;
    // A timeout of zero polls without blocking. Once the process has ended, the code is read
    // before the handle is closed.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
    return false;
}

void ChildProcess::stop() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 1);
    // TerminateProcess only begins the ending. After this wait running() cannot see a live
    // process, so it stores the code and closes the handle.
    WaitForSingleObject(process_, INFINITE);
    running();
}
#else
ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so that vector must not change between here and
    // the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, all[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + all[0]);
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs. The exit can be collected only once, so
    // pid_ is reset afterwards.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // A child ended by a signal has no exit status and is reported as -1.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

void ChildProcess::stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
}
#endif

std::optional<int> ChildProcess::exit_code() {
    // Asking running() first is what collects the code of a child that has ended by itself.
    if (running()) return std::nullopt;
    return exit_code_;
}

std::string unique_pipe_name(std::string_view daemon) {
    // The pid keeps test processes apart, the counter keeps calls within one process apart, and
    // the random part covers a pid that is used again.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    return "\\\\.\\pipe\\orvane-test-" + std::to_string(pid) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd()) + "\\" + std::string(daemon);
}

StandinDaemon::StandinDaemon(std::string daemon, std::vector<std::string> options,
                             std::vector<std::pair<std::string, std::string>> state_files, std::string pipe)
    : daemon_(std::move(daemon)), pipe_(pipe.empty() ? unique_pipe_name(daemon_) : std::move(pipe)) {
    // Written before the process starts, so the daemon finds its state in place.
    for (const auto& [name, bytes] : state_files) dir_.write(std::filesystem::path("state") / name, bytes);
    std::vector<std::string> args{"--daemon", daemon_, "--pipe", pipe_, "--state", state_dir().string(),
                                  "--logs", logs_dir().string()};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(program("standin_daemon"), args);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(pid_file())) {
        // Checked in each round, so a daemon that dies early fails the test at once and not after
        // 30 seconds. A throw here still destroys process_, which stops the child.
        if (!process_->running()) throw std::runtime_error("standin_daemon ended before serving " + pipe_);
        if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("standin_daemon did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace orv::testing
