#include "orvane/desktop/ipc.hpp"

#include <algorithm>

#include "orvane/base/text.hpp"

namespace orv::desktop {

asio::awaitable<Result<IpcChannel>> IpcChannel::connect(std::string pipe_name) {
    const auto ex = co_await asio::this_coro::executor;
    // Taken once: the retries share this one deadline.
    const auto deadline = std::chrono::steady_clock::now() + ipc_busy_limit;
    asio::steady_timer wait(ex);
    for (;;) {
        auto opened = platform::open_pipe(ex, pipe_name);
        if (!opened) co_return fail("Unable to connect to named pipe " + pipe_name, opened.error());
        if (*opened) co_return IpcChannel(std::move(**opened));
        // Every instance is busy. A wake-up that meets the deadline still gets one
        // more attempt; only a deadline inside the wait ends the loop.
        const auto wake = std::chrono::steady_clock::now() + ipc_busy_retry;
        if (deadline < wake) {
            wait.expires_at(deadline);
            co_await wait.async_wait(platform::use_tuple);
            co_return fail("Timed out waiting for busy named pipe " + pipe_name, Error("deadline has elapsed"));
        }
        wait.expires_at(wake);
        co_await wait.async_wait(platform::use_tuple);
    }
}

asio::awaitable<Result<void>> IpcChannel::write_all(std::string bytes) {
    auto [ec, n] = co_await asio::async_write(pipe_, asio::buffer(bytes), platform::use_tuple);
    (void)n;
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
            if (platform::is_end_of_stream(ec)) break;
            co_return fail(std::string(read_failed), platform::os_error(ec));
        }
        if (n == 0) break;
        position_ = 0;
        filled_ = n;
    }
    if (!text::is_valid_utf8(line)) co_return fail(std::string(read_failed), Error("stream did not contain valid UTF-8"));
    co_return line;
}

}  // namespace orv::desktop
