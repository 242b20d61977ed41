#include "orvane/platform/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::platform {

namespace {

FileReadError os_error(int code) {
    return {code == ENOENT, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

std::expected<std::string, FileReadError> read_whole_file(const PlatformPath& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(os_error(code));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace orv::platform
