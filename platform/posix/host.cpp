#include "orvane/platform/host.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv::platform {

Result<std::string> host_name() {
    char buffer[256 + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return fail("Unable to read the host name: " + std::system_category().message(errno));
    }
    return host_name_from_bytes(std::string_view(buffer, sizeof buffer - 1));
}

}  // namespace orv::platform
