// launch_kvr: starts kvr.exe from this program's own folder with this program's arguments,
// detached, and exits without waiting for it. A GUI-subsystem program, so neither it nor the
// tool gets a console window.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "orvane/launcher/command_line.hpp"

namespace {

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    }
    return out;
}

// The system's description of `code`, then " (os error N)".
std::wstring os_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n != 0 && buffer ? std::wstring(buffer, n) : std::wstring(L"Unknown error");
    if (buffer) LocalFree(buffer);
    // System messages end with a line break.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return text + L" (os error " + std::to_wstring(code) + L")";
}

int fail(std::wstring_view text) {
    // Seen only when whoever started us captures our standard error.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        const std::string line = "Error: " + to_utf8(text) + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            DWORD written = 0;
            if (!WriteFile(err, line.data() + done, static_cast<DWORD>(line.size() - done), &written, nullptr) ||
                written == 0) {
                break;
            }
            done += written;
        }
    }
    return 1;
}

int fail_os(DWORD code) { return fail(os_error(code)); }

// Full path of our own executable; 0 on success, else the system's error code.
DWORD own_path(std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return GetLastError();
        if (n < buffer.size()) {
            buffer.resize(n);
            path = std::move(buffer);
            return 0;
        }
        // Truncated: try again with room for a long path.
        if (buffer.size() >= 32768) return ERROR_INSUFFICIENT_BUFFER;
        buffer.resize(buffer.size() * 2);
    }
}

// An inheritable duplicate of one of our standard handles, or null when we have none.
HANDLE inheritable_std_handle(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE dup = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return dup;
}

}  // namespace

int main() {
    // Our arguments by the shell's rules; the first one is our own name.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return fail_os(GetLastError());
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);

    std::wstring self;
    if (const DWORD code = own_path(self); code != 0) return fail_os(code);
    const auto tool = orv::launcher::beside(self, L"kvr.exe");
    if (!tool) return fail(L"current executable has no parent directory");
    std::wstring line = orv::launcher::command_line(*tool, args);

    const HANDLE std_handles[3] = {
        inheritable_std_handle(STD_INPUT_HANDLE),
        inheritable_std_handle(STD_OUTPUT_HANDLE),
        inheritable_std_handle(STD_ERROR_HANDLE),
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (std_handles[0] || std_handles[1] || std_handles[2]) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = std_handles[0];
        startup.hStdOutput = std_handles[1];
        startup.hStdError = std_handles[2];
    }

    PROCESS_INFORMATION process{};
    // No environment block and no folder: the tool inherits ours.
    const BOOL created = CreateProcessW(tool->c_str(), line.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                                        &startup, &process);
    const DWORD code = created ? 0 : GetLastError();
    for (const HANDLE h : std_handles) {
        if (h) CloseHandle(h);
    }
    if (!created) return fail_os(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
