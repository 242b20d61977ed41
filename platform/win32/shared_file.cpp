#include "orvane/platform/shared_file.hpp"

#include <windows.h>

#include <algorithm>

namespace orv::platform {

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

std::optional<SharedFile> SharedFile::open_read(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return SharedFile(reinterpret_cast<std::intptr_t>(h));
}

void SharedFile::close() {
    if (handle_ != invalid) CloseHandle(as_handle(handle_));
    handle_ = invalid;
}

bool SharedFile::is_regular() const {
    // Folders do not open without backup semantics; what is left besides disk files
    // are devices and pipes.
    return GetFileType(as_handle(handle_)) == FILE_TYPE_DISK;
}

std::optional<std::uint64_t> SharedFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool SharedFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN) != 0;
}

void SharedFile::read_to_end(std::string& out, std::size_t limit) {
    constexpr std::size_t chunk = 64 * 1024;
    while (limit > 0) {
        const auto want = static_cast<DWORD>(std::min(chunk, limit));
        const std::size_t have = out.size();
        out.resize(have + want);
        DWORD n = 0;
        const BOOL ok = ReadFile(as_handle(handle_), out.data() + have, want, &n, nullptr);
        out.resize(have + (ok ? n : 0));
        if (!ok || n == 0) return;
        limit -= n;
    }
}

}  // namespace orv::platform
