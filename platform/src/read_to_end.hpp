#pragma once
// Reads a pipe's read end until the writer is gone; shared by both process runners.

#include <array>
#include <string>

#include <asio.hpp>

namespace orv::platform::detail {

template <class Stream>
asio::awaitable<std::string> read_to_end(Stream& stream) {
    std::string all;
    std::array<char, 65536> buf;
    for (;;) {
        std::error_code ec;
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        all.append(buf.data(), n);
        // End of file, a broken pipe (Windows' end) or any other error ends the stream.
        if (ec) break;
    }
    co_return all;
}

}  // namespace orv::platform::detail
