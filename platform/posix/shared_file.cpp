#include "orvane/platform/shared_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::platform {

std::optional<SharedFile> SharedFile::open_read(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; it does not
    // change reads of a regular file.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    return SharedFile(fd);
}

void SharedFile::close() {
    if (handle_ != invalid) ::close(static_cast<int>(handle_));
    handle_ = invalid;
}

bool SharedFile::is_regular() const {
    struct stat st {};
    return ::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> SharedFile::size() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool SharedFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void SharedFile::read_to_end(std::string& out, std::size_t limit) {
    constexpr std::size_t chunk = 64 * 1024;
    // Reads go straight into the string's spare room: zero-filling it first would cost
    // as much as the copy from the kernel. Once the room is used up, one read into the
    // stack tells whether there is more, so a buffer that fits the file never grows.
    char probe[4096];
    while (limit > 0) {
        const std::size_t have = out.size();
        const std::size_t room = out.capacity() - have;
        ssize_t n = 0;
        if (room == 0) {
            n = ::read(static_cast<int>(handle_), probe, std::min(sizeof probe, limit));
            if (n > 0) out.append(probe, static_cast<std::size_t>(n));
        } else {
            const std::size_t want = std::min(std::max(room, chunk), limit);
            out.resize_and_overwrite(have + want, [&](char* p, std::size_t) {
                n = ::read(static_cast<int>(handle_), p + have, want);
                return have + (n > 0 ? static_cast<std::size_t>(n) : 0);
            });
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        limit -= static_cast<std::size_t>(n);
    }
}

}  // namespace orv::platform
