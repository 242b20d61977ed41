#include "orvane/platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
    // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    int refused = 0;
    if (::fstat(fd, &st) != 0) refused = errno;
    // A folder fails as reading it would.
    else if (S_ISDIR(st.st_mode)) refused = EISDIR;
    // A FIFO, a socket or a device could block the read or never let it end: such a
    // read cannot be completed.
    else if (!S_ISREG(st.st_mode)) refused = EWOULDBLOCK;
    if (refused != 0) {
        ::close(fd);
        return std::unexpected(os_error(refused));
    }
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
