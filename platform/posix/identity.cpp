#include "orvane/platform/identity.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orv::platform {

std::optional<PlatformPath> home_dir() {
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return PlatformPath(profile);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return PlatformPath(found->pw_dir);
}

// The conventional SID of a Unix user; the lookup cannot fail.
Result<std::string> current_user_sid() { return "S-1-22-1-" + std::to_string(getuid()); }

}  // namespace orv::platform
