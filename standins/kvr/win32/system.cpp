#include <windows.h>

#include <filesystem>
#include <string>

#include "../kvr.hpp"

namespace orv::kvr {

std::string daemon_program_name() { return "standin_daemon.exe"; }

void sleep_ms(unsigned ms) { Sleep(ms); }

namespace {

class Process {
public:
    Process(std::uint32_t pid, DWORD access) : h_(OpenProcess(access, FALSE, pid)) {}
    ~Process() {
        if (h_) CloseHandle(h_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

bool is_standin_daemon(HANDLE h) {
    wchar_t buf[32768];
    DWORD size = 32768;
    if (!QueryFullProcessImageNameW(h, 0, buf, &size)) return false;
    const std::filesystem::path image(std::wstring(buf, size));
    return _wcsicmp(image.filename().c_str(), L"standin_daemon.exe") == 0;
}

}  // namespace

// Alive and really a stand-in daemon: a pid file may outlive its process, and the pid
// may since belong to someone else.
bool standin_daemon_alive(std::uint32_t pid) {
    Process p(pid, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
    if (!p.get()) return false;
    if (WaitForSingleObject(p.get(), 0) == WAIT_OBJECT_0) return false;
    return is_standin_daemon(p.get());
}

void end_process(std::uint32_t pid) {
    Process p(pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (p.get() && is_standin_daemon(p.get())) TerminateProcess(p.get(), 1);
}

}  // namespace orv::kvr
