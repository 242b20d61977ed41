#include "orvane/platform/process.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <cwchar>

#include <asio/experimental/awaitable_operators.hpp>

#include "../src/program_search.hpp"
#include "../src/read_to_end.hpp"
#include "orvane/base/text.hpp"

namespace orv::platform {

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string u = text::utf8_to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

// Handles a child is to inherit exist only while this lock is held, so that a child
// started for another run meanwhile cannot inherit them, even where the system ignores
// the handle list (Wine does).
std::mutex inheritable_handles;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

Error last_error() { return Error(system_error_text(GetLastError())); }

struct Pipe {
    Handle read;   // ours: overlapped, not inherited
    Handle write;  // the child's: inheritable
};

// Anonymous pipes cannot be overlapped, so each stream is a named pipe with one
// instance under a name nobody else knows.
Result<Pipe> make_pipe() {
    static std::atomic<unsigned long> counter{0};
    wchar_t name[128];
    std::swprintf(name, 128, L"\\\\.\\pipe\\orvane-child-%lu-%lu-%llu", GetCurrentProcessId(), counter++,
                  static_cast<unsigned long long>(GetTickCount64()));
    Handle read(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 65536, 65536, 0, nullptr));
    if (!read) return fail(last_error());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle write(CreateFileW(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) return fail(last_error());
    return Pipe{std::move(read), std::move(write)};
}

// name=value entries, each ended by a NUL, and one more NUL at the end.
std::wstring environment_block(const EnvironmentMap& env) {
    std::wstring block;
    for (const auto& [name, value] : env) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

bool is_file(const PlatformPath& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare name is looked up in the absolute folders of the child's PATH only. The system's
// own search would also try the current folder first, where anyone may leave a program.
Result<std::wstring> search_path(const std::wstring& name, const EnvironmentMap& env) {
    std::wstring file = name;
    if (file.find(L'.') == std::wstring::npos) file += L".exe";
    for (const auto& [key, value] : env) {
        if (_wcsicmp(key.c_str(), L"PATH") != 0) continue;
        for (const auto& folder : detail::search_folders(value))
            if (is_file(folder / file)) return (folder / file).native();
    }
    return fail(system_error_text(ERROR_FILE_NOT_FOUND));
}

// The path CreateProcessW is given: a bare name found through PATH, anything else as
// it is (an empty path then fails as the system sees fit).
Result<std::wstring> application_path(const PlatformPath& program, const EnvironmentMap& env) {
    const std::wstring& name = program.native();
    if (detail::is_bare_name(name)) return search_path(name, env);
    return name;
}

std::vector<std::wstring> wide_args(const std::vector<std::string>& args) {
    std::vector<std::wstring> out;
    out.reserve(args.size());
    for (const auto& a : args) out.push_back(wide(a));
    return out;
}

Result<Handle> open_nul() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul) return fail(last_error());
    return nul;
}

// Restricts what the child inherits to its three standard handles, so that a child
// started meanwhile for another run does not hold this run's pipes open.
class HandleList {
public:
    explicit HandleList(std::initializer_list<HANDLE> handles) : handles_(handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~HandleList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<std::uint32_t> spawn_detached(const PlatformPath& program, const std::vector<std::string>& args) {
    if (auto words = check_argument_words(args); !words) return std::unexpected(words.error());
    auto name = application_path(program, environment_snapshot());
    if (!name) return std::unexpected(name.error());
    std::wstring line = windows_command_line(*name, wide_args(args));
    std::lock_guard lock(inheritable_handles);
    auto nul = open_nul();
    if (!nul) return std::unexpected(nul.error());
    HandleList inherited{nul->get()};
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nul->get();
    si.lpAttributeList = inherited.get();
    DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    if (si.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(name->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi))
        return fail(last_error());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<std::uint32_t>(pi.dwProcessId);
}

std::string system_error_text(std::uint32_t code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring message = n ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(code);
    return text::utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(message.data()), message.size()});
}

std::optional<PlatformPath> current_exe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return PlatformPath(std::move(buf));
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

struct Started {
    Handle process, out, err;
};

Result<Started> start_captured(const ChildCommand& command) {
    if (auto words = check_argument_words(command.args); !words) return std::unexpected(words.error());
    auto program = application_path(command.program, command.environment);
    if (!program) return std::unexpected(program.error());
    std::wstring line = windows_command_line(*program, wide_args(command.args));
    std::wstring env = environment_block(command.environment);

    std::lock_guard lock(inheritable_handles);
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    auto nul = open_nul();
    if (!nul) return std::unexpected(nul.error());

    HandleList inherited{nul->get(), out->write.get(), err->write.get()};
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul->get();
    si.StartupInfo.hStdOutput = out->write.get();
    si.StartupInfo.hStdError = err->write.get();
    si.lpAttributeList = inherited.get();
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (si.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.data(), nullptr,
                        &si.StartupInfo, &pi))
        return fail(last_error());
    CloseHandle(pi.hThread);
    return Started{Handle(pi.hProcess), std::move(out->read), std::move(err->read)};
}

}  // namespace

asio::awaitable<Result<ChildOutput>> run_captured(ChildCommand command) {
    auto ex = co_await asio::this_coro::executor;
    auto started = start_captured(command);
    if (!started) co_return std::unexpected(started.error());

    asio::windows::object_handle process(ex, started->process.release());
    asio::windows::stream_handle out_stream(ex, started->out.release());
    asio::windows::stream_handle err_stream(ex, started->err.release());
    auto wait_exit = [&]() -> asio::awaitable<std::uint32_t> {
        std::error_code ec;
        co_await process.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        DWORD code = 0;
        if (!GetExitCodeProcess(process.native_handle(), &code)) code = 255;
        co_return static_cast<std::uint32_t>(code);
    };
    using namespace asio::experimental::awaitable_operators;
    auto [stdout_bytes, stderr_bytes, code] =
        co_await (detail::read_to_end(out_stream) && detail::read_to_end(err_stream) && wait_exit());
    co_return ChildOutput{code, std::move(stdout_bytes), std::move(stderr_bytes)};
}

}  // namespace orv::platform
