#include "orvane/platform/whole_file.hpp"

#include <windows.h>

#include "system_message.hpp"

namespace orv::platform {

namespace {

FileReadError os_error(DWORD code) {
    const std::string text = win32::system_message(code);
    const bool not_found = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
    return {not_found, text + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

std::expected<std::string, FileReadError> read_whole_file(const PlatformPath& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(os_error(GetLastError()));
    // A pipe or a device (a console, say) could block the read or never let it end:
    // such a read cannot be completed.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return std::unexpected(os_error(ERROR_NOT_SUPPORTED));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return std::unexpected(os_error(code));
        }
        if (n == 0) break;
        out.append(buf, n);
    }
    CloseHandle(h);
    return out;
}

}  // namespace orv::platform
