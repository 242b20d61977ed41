/*
 * Implements the channel under IpcConnection: opening the pipe, writing a request and reading one
 * line. Calls on a channel share its pipe and its read buffer, where position_ to filled_ marks
 * bytes received but not yet returned. A Limit ends a pending operation by closing the pipe, after
 * which the channel cannot be used again.
 */
#include "orvane/desktop/ipc.hpp"

#include <algorithm>

#include "orvane/base/text.hpp"

namespace orv::desktop {

// Keeps a pointer to the channel's pipe_, so the channel must not be moved or destroyed while the
// Limit lives.
IpcChannel::Limit::Limit(IpcChannel& channel, const asio::any_io_executor& ex,
                         std::chrono::steady_clock::time_point at)
    : state_(std::make_shared<State>(State{&channel.pipe_})), timer_(ex, at) {
    // Bound to the task's executor: the handler never runs beside the task's own steps.
    timer_.async_wait(asio::bind_executor(ex, [state = state_](const asio::error_code& ec) {
        if (ec || state->pipe == nullptr) return;
        state->passed = true;
        asio::error_code ignored;
        state->pipe->close(ignored);
    }));
}

IpcChannel::Limit::~Limit() {
    // Cleared before the cancel, because cancel() cannot stop a handler that is already queued
    // with success; the null pointer makes that handler do nothing.
    state_->pipe = nullptr;
    timer_.cancel();
}

asio::awaitable<Result<IpcChannel>> IpcChannel::connect(std::string pipe_name, IpcDeadline give_up) {
    const auto ex = co_await asio::this_coro::executor;
    // Taken once: the retries share this one deadline.
    const auto deadline = earliest(std::chrono::steady_clock::now() + ipc_busy_limit, give_up);
    asio::steady_timer wait(ex);
    for (;;) {
        // Three outcomes: an error ends the attempt, a stream is the connection, and an empty
        // optional means busy.
        auto opened = platform::open_pipe(ex, pipe_name);
        if (!opened) co_return fail("Unable to connect to named pipe " + pipe_name, opened.error());
        if (*opened) co_return IpcChannel(std::move(**opened));
        // Every instance is busy. A wake-up that meets the deadline still gets one
        // more attempt; only a deadline inside the wait ends the loop.
        const auto wake = std::chrono::steady_clock::now() + ipc_busy_retry;
        // With the deadline at 5000 ms, a check at 4950 wakes at 5000 and tries again; one at 4970
        // would wake at 5020, so it sleeps 30 ms and fails.
        if (deadline < wake) {
            wait.expires_at(deadline);
            co_await wait.async_wait(platform::use_tuple);
            co_return fail("Timed out waiting for busy named pipe " + pipe_name, Error("deadline has elapsed"));
        }
        wait.expires_at(wake);
        co_await wait.async_wait(platform::use_tuple);
    }
}

asio::awaitable<Result<void>> IpcChannel::write_all(std::string bytes, IpcDeadline give_up) {
    asio::error_code ec;
    // If 100 of 300 bytes go at once, the asynchronous write sends the other 200 from offset 100.
    // Only that part needs a Limit.
    const std::size_t written = platform::write_now(pipe_, bytes, ec);
    if (!ec && written < bytes.size()) {
        const auto ex = co_await asio::this_coro::executor;
        std::optional<Limit> limit;
        if (give_up) limit.emplace(*this, ex, *give_up);
        auto [error, n] =
            co_await asio::async_write(pipe_, asio::buffer(bytes.data() + written, bytes.size() - written), platform::use_tuple);
        (void)n;
        ec = error;
    }
    if (ec) co_return fail("Failed to send IPC message", platform::os_error(ec));
    co_return Result<void>{};
}

asio::awaitable<Result<std::string>> IpcChannel::read_line() {
    constexpr std::string_view read_failed = "Failed to read from IPC connection.";
    std::string line;
    for (;;) {
        if (position_ < filled_) {
            const char* begin = buffer_.data() + position_;
            const char* end = buffer_.data() + filled_;
            const char* lf = std::find(begin, end, '\n');
            if (lf != end) {
                line.append(begin, lf + 1);
                // Bytes after the LF stay for the next call: from "ab\ncd" this returns "ab\n" and
                // leaves position_ at 3.
                position_ += static_cast<std::size_t>(lf + 1 - begin);
                break;
            }
            line.append(begin, end);
            position_ = filled_ = 0;
            if (line.size() > ipc_max_line)
                co_return fail(std::string(read_failed), Error("line longer than " + std::to_string(ipc_max_line) + " bytes"));
        }
        auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(buffer_), platform::use_tuple);
        if (ec) {
            // The end of the stream is no error: what was gathered is returned, possibly an empty
            // string.
            if (platform::is_end_of_stream(ec)) break;
            co_return fail(std::string(read_failed), platform::os_error(ec));
        }
        if (n == 0) break;
        position_ = 0;
        filled_ = n;
    }
    // Checked on the whole line, since a character may be split between two reads.
    if (!text::is_valid_utf8(line)) co_return fail(std::string(read_failed), Error("stream did not contain valid UTF-8"));
    co_return line;
}

}  // namespace orv::desktop
