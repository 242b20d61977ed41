#pragma once
// Local named pipes, both ends, registered with Asio.
//
// Windows: real named pipes ("\\.\pipe\..."), opened overlapped with an
// identification-only security quality of service. Linux: a Unix stream socket in
// the abstract namespace whose name is the pipe name's exact UTF-8 bytes. Abstract
// names carry no access control, so each end checks that the other runs as the
// same user or as root.

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::platform {

#ifdef _WIN32
using PipeStream = asio::windows::stream_handle;
#else
using PipeStream = asio::local::stream_protocol::socket;
#endif

// Completion token for awaited operations that give their error code as a value.
inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// One attempt to open the client end of the pipe `name`. nullopt: every instance
// of the pipe is busy (try again later). An error: anything else, as the system's
// error (no such pipe, access denied, a peer of another user).
Result<std::optional<PipeStream>> open_pipe(const asio::any_io_executor& ex, std::string_view name);

// Writes what the pipe takes at once, without waiting: the number of bytes written. 0 with
// no error where it would have to wait, and on Windows, whose overlapped handles have no
// such write; the asynchronous write then does the rest.
std::size_t write_now(PipeStream& pipe, std::string_view bytes, asio::error_code& ec);

// Whether a read error means that the other end has closed the pipe.
bool is_end_of_stream(const asio::error_code& ec);

// The system's error for a code: its text and " (os error N)".
Error os_error(const asio::error_code& ec);

// The server end: serves instances of one pipe name.
class PipeServer {
public:
    struct Options {
        // Only one client at a time. Together with `occupy`, a pipe that stays busy.
        bool single_instance = false;
    };

    static Result<std::unique_ptr<PipeServer>> create(const asio::any_io_executor& ex, std::string_view name,
                                                      Options options);
    virtual ~PipeServer() = default;

    // Waits for the next client (of the same user or root) and hands over its end.
    virtual asio::awaitable<Result<PipeStream>> accept() = 0;

    // Takes the free instance itself, so that every client finds the pipe busy,
    // until `release`. Only for a single-instance server.
    virtual Result<void> occupy() = 0;
    virtual void release() = 0;
};

}  // namespace orv::platform
