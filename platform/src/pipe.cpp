#include "orvane/platform/pipe.hpp"

#include <string>

namespace orv::platform {

Error os_error(const asio::error_code& ec) {
    return Error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace orv::platform
