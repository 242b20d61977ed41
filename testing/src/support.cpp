/*
 * Gives tests unique temporary folders, the paths of programs built next to them and whole-file
 * reads, and outside Windows a limit on their own memory.
 */
#include "orvane/testing/support.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orv::testing {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("orvane-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        // False means that the name already exists, so another one is tried and a folder of
        // someone else is never adopted. Other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view bytes) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::filesystem::path exe_dir() {
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    return std::filesystem::path(std::wstring(buf, n)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::filesystem::path program(std::string_view name) {
#ifdef _WIN32
    return exe_dir() / (std::string(name) + ".exe");
#else
    return exe_dir() / std::string(name);
#endif
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifndef _WIN32
void cap_address_space(std::size_t more) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    // The first field of statm is the total size in pages. With 1000 pages of 4096 bytes and
    // `more` at 1048576, the bound is 4096000 + 1048576 = 5144576 bytes.
    statm >> pages;
    const rlim_t bound = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + more;
    // The hard limit is lowered too, so an ordinary process cannot raise the bound again.
    const rlimit limit{bound, bound};
    ::setrlimit(RLIMIT_AS, &limit);
}
#endif

}  // namespace orv::testing
