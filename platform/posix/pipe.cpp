#include "orvane/platform/pipe.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace orv::platform {
namespace {

asio::error_code errno_code(int e) { return asio::error_code(e, asio::system_category()); }

// The abstract-namespace address: a leading zero byte, then the name's bytes, unterminated.
Result<std::pair<sockaddr_un, socklen_t>> abstract_address(std::string_view name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.empty()) return fail(os_error(errno_code(EINVAL)));
    if (name.size() > sizeof addr.sun_path - 1) return fail(os_error(errno_code(ENAMETOOLONG)));
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return std::pair{addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// The uid at the other end of a connected socket, when it may talk to us: the same
// user, or root.
Result<void> check_peer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return fail(os_error(errno_code(errno)));
    if (cred.uid != ::getuid() && cred.uid != 0)
        return fail("the other end of the pipe runs as another user (uid " + std::to_string(cred.uid) +
                    "), neither this user nor root");
    return {};
}

int connect_socket(const sockaddr_un& addr, socklen_t len) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    // A local stream connect never waits: it is queued, refused, or the queue is full.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

class PosixPipeServer final : public PipeServer {
public:
    PosixPipeServer(const asio::any_io_executor& ex, sockaddr_un addr, socklen_t len)
        : acceptor_(ex), addr_(addr), len_(len) {}
    ~PosixPipeServer() override { release(); }

    Result<void> listen(bool single_instance) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(os_error(errno_code(errno)));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr_), len_) != 0 ||
            // A backlog of 0 holds one waiting client: then the queue is full.
            ::listen(fd, single_instance ? 0 : SOMAXCONN) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(os_error(errno_code(e)));
        }
        asio::error_code ec;
        acceptor_.assign(asio::local::stream_protocol(), fd, ec);
        if (ec) {
            ::close(fd);
            return fail(os_error(ec));
        }
        return {};
    }

    asio::awaitable<Result<PipeStream>> accept() override {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
            if (ec) co_return fail(os_error(ec));
            if (check_peer(socket.native_handle())) co_return std::move(socket);
        }
    }

    Result<void> occupy() override {
        if (filler_ >= 0) return {};
        const int fd = connect_socket(addr_, len_);
        if (fd < 0) return fail(os_error(errno_code(-fd)));
        filler_ = fd;
        return {};
    }

    void release() override {
        if (filler_ < 0) return;
        // Take our own waiting connection off the queue, so the next client fits.
        const int taken = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (taken >= 0) ::close(taken);
        ::close(filler_);
        filler_ = -1;
    }

private:
    asio::local::stream_protocol::acceptor acceptor_;
    sockaddr_un addr_;
    socklen_t len_;
    int filler_ = -1;
};

}  // namespace

Result<std::optional<PipeStream>> open_pipe(const asio::any_io_executor& ex, std::string_view name) {
    auto addr = abstract_address(name);
    if (!addr) return std::unexpected(addr.error());
    const int fd = connect_socket(addr->first, addr->second);
    if (fd == -EAGAIN) return std::optional<PipeStream>();
    if (fd < 0) return fail(os_error(errno_code(-fd)));
    if (auto peer = check_peer(fd); !peer) {
        ::close(fd);
        return std::unexpected(peer.error());
    }
    PipeStream stream(ex);
    asio::error_code ec;
    stream.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(os_error(ec));
    }
    return std::optional<PipeStream>(std::move(stream));
}

std::size_t write_now(PipeStream& pipe, std::string_view bytes, asio::error_code& ec) {
    ec.clear();
    for (;;) {
        const ssize_t n = ::send(pipe.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) ec = errno_code(errno);
        return 0;
    }
}

bool is_end_of_stream(const asio::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset;
}

Result<std::unique_ptr<PipeServer>> PipeServer::create(const asio::any_io_executor& ex, std::string_view name,
                                                       Options options) {
    auto addr = abstract_address(name);
    if (!addr) return std::unexpected(addr.error());
    auto server = std::make_unique<PosixPipeServer>(ex, addr->first, addr->second);
    if (auto r = server->listen(options.single_instance); !r) return std::unexpected(r.error());
    return std::unique_ptr<PipeServer>(std::move(server));
}

}  // namespace orv::platform
