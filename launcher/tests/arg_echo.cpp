// Test child that stands in for the tool behind the launcher. It records what it was given in
// a file of NUL-terminated UTF-8 fields: its current folder, its raw command line (Windows
// only, else empty), which standard handles it has (three of '0'/'1': input, output, error),
// whether it runs apart from its starter's terminal ("1": no console on Windows, leader of
// its own session elsewhere), then each argument after its own name, as its C run-time split them.
//
// Environment:
//   ORVANE_ECHO_OUT     the file to write (written whole, then renamed into place)
//   ORVANE_ECHO_GATE    wait until this file exists before writing
//   ORVANE_ECHO_STDERR  text to write on standard error first
//   ORVANE_ECHO_EXIT    the exit code

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using Char = wchar_t;

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::wstring> env(const wchar_t* name) {
    const wchar_t* v = _wgetenv(name);
    if (v == nullptr) return std::nullopt;
    return std::wstring(v);
}

bool has_handle(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

std::string handles() {
    std::string s;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        s += has_handle(which) ? '1' : '0';
    }
    return s;
}

void write_stderr(const std::string& text) {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

std::string raw_command_line() { return utf8(GetCommandLineW()); }

std::string detached() {
    DWORD pid = 0;
    return GetConsoleProcessList(&pid, 1) == 0 ? "1" : "0";
}
#define ECHO_NAME(n) L##n
#else
using Char = char;

std::string utf8(std::string_view s) { return std::string(s); }

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string handles() {
    std::string s;
    for (const int fd : {0, 1, 2}) s += fcntl(fd, F_GETFD) != -1 ? '1' : '0';
    return s;
}

void write_stderr(const std::string& text) {
    if (::write(2, text.data(), text.size()) < 0) {
        // Nothing to report it on.
    }
}

std::string raw_command_line() { return {}; }

std::string detached() { return getsid(0) == getpid() ? "1" : "0"; }
#define ECHO_NAME(n) n
#endif

int run(int argc, Char** argv) {
    const auto out = env(ECHO_NAME("ORVANE_ECHO_OUT"));
    if (!out) return 100;
    if (const auto gate = env(ECHO_NAME("ORVANE_ECHO_GATE"))) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(fs::path(*gate)) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (const auto text = env(ECHO_NAME("ORVANE_ECHO_STDERR"))) write_stderr(utf8(*text));

    const auto cwd = fs::current_path().u8string();
    std::string record(cwd.begin(), cwd.end());
    record += '\0';
    record += raw_command_line();
    record += '\0';
    record += handles();
    record += '\0';
    record += detached();
    record += '\0';
    for (int i = 1; i < argc; ++i) {
        record += utf8(argv[i]);
        record += '\0';
    }

    const fs::path target(*out);
    fs::path partial = target;
    partial += ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(record.data(), static_cast<std::streamsize>(record.size()));
        if (!file.flush()) return 101;
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) return 102;

    const auto code = env(ECHO_NAME("ORVANE_ECHO_EXIT"));
    return code ? std::stoi(utf8(*code)) : 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
