#include "child.hpp"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "orvane/launcher/command_line.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace orv::launcher::testing {

namespace {

constexpr auto run_limit = std::chrono::seconds(30);

std::vector<std::string> split_fields(const std::string& bytes) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\0', start);
        if (end == std::string::npos) break;  // a field without its end: not ours
        fields.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

}  // namespace

std::string utf8_path(const fs::path& p) {
    const auto s = p.u8string();
    return {s.begin(), s.end()};
}

std::string read_shared(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<Echo> wait_for_echo(const fs::path& file, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto fields = split_fields(read_shared(file));
    if (fields.size() < 4) return std::nullopt;
    return Echo{fields[0], fields[1], fields[2], fields[3] == "1", {fields.begin() + 4, fields.end()}};
}

#ifdef _WIN32

std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_description(int code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return utf8(text);
}

namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value == INVALID_HANDLE_VALUE ? nullptr : value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Our environment with `extra` set on top, as a sorted Unicode block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::wstring, std::wstring> vars;  // keys upper-cased for lookup, entries kept whole
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
        const std::wstring entry(p);
        const auto eq = entry.find(L'=', 1);  // "=C:=C:\..." entries begin with '='
        std::wstring key = entry.substr(0, eq);
        for (auto& c : key) c = static_cast<wchar_t>(towupper(c));
        vars[key] = entry;
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : extra) {
        std::wstring key = wide(name);
        for (auto& c : key) c = static_cast<wchar_t>(towupper(c));
        vars[key] = wide(name) + L"=" + wide(value);
    }
    std::wstring out;
    for (const auto& [key, entry] : vars) {
        out += entry;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

}  // namespace

Outcome run_line(const fs::path& program, std::wstring line, const Start& how, const fs::path& scratch) {
    const auto out_path = scratch / "stdout.txt";
    const auto err_path = scratch / "stderr.txt";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    Handle in, out, err;
    if (how.stdio == Stdio::files) {
        in.h = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
        out.h = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
        err.h = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdInput = in.h;
        startup.hStdOutput = out.h;
        startup.hStdError = err.h;
    }
    std::wstring env = environment_block(how.env);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, how.stdio == Stdio::files,
                        CREATE_UNICODE_ENVIRONMENT, env.data(), how.cwd.empty() ? nullptr : how.cwd.c_str(),
                        &startup, &pi)) {
        return {};
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // Our copies must not reach processes that later tests start.
    in.reset();
    out.reset();
    err.reset();

    Outcome outcome;
    const DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(run_limit).count());
    if (WaitForSingleObject(pi.hProcess, limit) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 255);
        WaitForSingleObject(pi.hProcess, INFINITE);
        outcome.timed_out = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    outcome.exit_code = static_cast<int>(code);
    if (how.stdio == Stdio::files) {
        outcome.out = read_shared(out_path);
        outcome.err = read_shared(err_path);
    }
    return outcome;
}

Outcome run(const fs::path& program, const std::vector<std::string>& args, const Start& how,
            const fs::path& scratch) {
    std::vector<std::wstring> wide_args;
    for (const auto& a : args) wide_args.push_back(wide(a));
    return run_line(program, command_line(program.wstring(), wide_args), how, scratch);
}

#else

std::string system_description(int code) { return std::strerror(code); }

Outcome run(const fs::path& program, const std::vector<std::string>& args, const Start& how,
            const fs::path& scratch) {
    const auto out_path = (scratch / "stdout.txt").string();
    const auto err_path = (scratch / "stderr.txt").string();

    std::vector<std::string> env_entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : how.env) replaced = replaced || n == name;
        if (!replaced) env_entries.push_back(entry);
    }
    for (const auto& [n, v] : how.env) env_entries.push_back(n + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_store{program.string()};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (how.stdio == Stdio::files) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
        for (int fd : {0, 1, 2}) posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (!how.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};

    Outcome outcome;
    const auto give_up = std::chrono::steady_clock::now() + run_limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (how.stdio == Stdio::files) {
        outcome.out = read_shared(out_path);
        outcome.err = read_shared(err_path);
    }
    return outcome;
}

#endif

}  // namespace orv::launcher::testing
