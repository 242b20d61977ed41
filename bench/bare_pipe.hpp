#pragma once
// One request line and its reply line over a pipe's socket with plain system calls: the
// floor that a client round trip is measured against.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace orv::bench {

// The reply's size in bytes; 0 when nothing came back.
inline std::size_t bare_round_trip(const std::string& pipe, std::string_view request) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, pipe.data(), pipe.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + pipe.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    std::size_t got = 0;
    char reply[4096];
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        for (;;) {
            const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(reply, '\n', got) != nullptr || got == sizeof reply) break;
        }
    }
    ::close(fd);
    return got;
}

}  // namespace orv::bench
