#pragma once
// The client end of a daemon's named pipe: one request line out, one reply line back.
//
// Each exchange uses a connection of its own: connect, one request, drop. While every
// instance of the pipe is busy, connect retries every 50 ms for up to 5 seconds; the
// reply must arrive within 5 seconds of the request being written. A caller may also give
// the moment it stops waiting for the whole exchange.

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"
#include "orvane/desktop/ipc_codec.hpp"
#include "orvane/platform/pipe.hpp"

namespace orv::desktop {

inline constexpr std::chrono::milliseconds ipc_busy_retry{50};
inline constexpr std::chrono::seconds ipc_busy_limit{5};
inline constexpr std::chrono::seconds ipc_reply_limit{5};
inline constexpr std::size_t ipc_read_buffer_size = 2048;
inline constexpr std::size_t ipc_write_buffer_capacity = 128;
// A reply line that grows past this is refused rather than held in memory.
inline constexpr std::size_t ipc_max_line = 16 * 1024 * 1024;

// The caller's own moment to give up on an exchange: no busy wait, write or reply wait
// goes on past it. nullopt: only the limits above.
using IpcDeadline = std::optional<std::chrono::steady_clock::time_point>;

inline std::chrono::steady_clock::time_point earliest(std::chrono::steady_clock::time_point at, IpcDeadline give_up) {
    return give_up ? std::min(at, *give_up) : at;
}

// The pipe and its line reader, whatever the message types.
class IpcChannel {
public:
    static asio::awaitable<Result<IpcChannel>> connect(std::string pipe_name, IpcDeadline give_up = {});
    // The same framing over an end that is already open (the daemon's side).
    static IpcChannel adopt(platform::PipeStream pipe) { return IpcChannel(std::move(pipe)); }

    // Writes every byte, repeating partial writes. What the pipe takes at once is written
    // without a wait.
    asio::awaitable<Result<void>> write_all(std::string bytes, IpcDeadline give_up = {});
    // Up to and including the first LF, or up to the end of the stream; valid UTF-8.
    asio::awaitable<Result<std::string>> read_line();

    // While it lives, closes the pipe when `at` comes, which ends a pending read or write
    // with an error. One timer that nothing waits on: an exchange under a limit costs no
    // extra coroutines, as racing each wait against a timer would.
    class Limit {
    public:
        Limit(IpcChannel& channel, const asio::any_io_executor& ex, std::chrono::steady_clock::time_point at);
        ~Limit();
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;
        bool passed() const { return state_->passed; }

    private:
        // Shared with the timer's handler, which may run after the channel is gone.
        struct State {
            platform::PipeStream* pipe;
            bool passed = false;
        };
        std::shared_ptr<State> state_;
        asio::steady_timer timer_;
    };

private:
    explicit IpcChannel(platform::PipeStream pipe) : pipe_(std::move(pipe)), buffer_(ipc_read_buffer_size) {}

    platform::PipeStream pipe_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

template <ipc::Message Request, ipc::Message Response>
class IpcConnection {
public:
    static asio::awaitable<Result<IpcConnection>> connect(std::string pipe_name, IpcDeadline give_up = {}) {
        auto channel = co_await IpcChannel::connect(std::move(pipe_name), give_up);
        if (!channel) co_return std::unexpected(channel.error());
        co_return IpcConnection(std::move(*channel));
    }

    asio::awaitable<Result<void>> send(const Request& message, IpcDeadline give_up = {}) {
        std::string bytes;
        bytes.reserve(ipc_write_buffer_capacity);
        if (auto r = ipc::encode_message(bytes, message); !r)
            co_return fail("Failed to serialize IPC message", r.error());
        bytes += '\n';
        co_return co_await channel_.write_all(std::move(bytes), give_up);
    }

    asio::awaitable<Result<Response>> receive() {
        auto line = co_await channel_.read_line();
        if (!line) co_return std::unexpected(line.error());
        auto message = ipc::decode_message<Response>(*line);
        if (!message) co_return fail("Dropping server connection due to unparseable server message.", message.error());
        co_return std::move(*message);
    }

    asio::awaitable<Result<Response>> request(const Request& message, IpcDeadline give_up = {}) {
        if (auto sent = co_await send(message, give_up); !sent) co_return std::unexpected(sent.error());
        const auto ex = co_await asio::this_coro::executor;
        const IpcChannel::Limit limit(channel_, ex, earliest(std::chrono::steady_clock::now() + ipc_reply_limit, give_up));
        auto response = co_await receive();
        if (limit.passed()) co_return fail("An IPC connection timed out while waiting for a response.");
        if (!response)
            co_return fail("An IPC server response could not be decoded as the expected message type.",
                           response.error());
        co_return std::move(*response);
    }

private:
    explicit IpcConnection(IpcChannel channel) : channel_(std::move(channel)) {}
    IpcChannel channel_;
};

// One whole exchange: connect, one request, drop the connection.
template <ipc::Message Request, ipc::Message Response>
asio::awaitable<Result<Response>> ipc_exchange(std::string pipe_name, Request request, IpcDeadline give_up = {}) {
    auto connection = co_await IpcConnection<Request, Response>::connect(std::move(pipe_name), give_up);
    if (!connection) co_return std::unexpected(connection.error());
    co_return co_await connection->request(request, give_up);
}

}  // namespace orv::desktop
