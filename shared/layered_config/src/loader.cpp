#include "orvane/layered_config/loader.hpp"

#include <exception>
#include <new>

#include "orvane/platform/whole_file.hpp"

namespace orv::layered_config {

using platform::PlatformPath;

asio::awaitable<Result<std::optional<std::string>>> read_layer_bytes(asio::thread_pool& blocking, Utf8Path path) {
    // Named, not a temporary: g++ 12 can destroy temporaries of a co_await expression twice.
    PlatformPath native = path.native();
    auto read_file = [native] { return platform::read_whole_file(native); };
    std::string thrown;
    try {
        auto read = co_await run_blocking(blocking, read_file);
        if (read) co_return std::optional<std::string>(std::move(*read));
        if (read.error().not_found) co_return std::optional<std::string>{};
        co_return fail("Unable to read " + path.str(), Error(read.error().message));
    } catch (const std::bad_alloc&) {
        // Files are read whole, whatever their size: one too large for memory is a file
        // that cannot be read, not the end of the program.
        thrown = "Not enough memory to hold the file";
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    co_return fail("Unable to read " + path.str(), Error(thrown));
}

}  // namespace orv::layered_config
