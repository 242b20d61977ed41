#pragma once
// Who runs this process and where that user's and the machine's folders are.

#include <optional>
#include <string>

#include "orvane/base/error.hpp"
#include "orvane/platform/path.hpp"

namespace orv::platform {

// USERPROFILE when it is set and not empty; otherwise the profile folder the system
// keeps for the process's user (Windows: GetUserProfileDirectoryW on the process
// token; POSIX: the home folder of the user's passwd entry). nullopt when neither
// gives a folder.
std::optional<PlatformPath> home_dir();

// The SID of the process's user in its standard string form ("S-1-...").
// Windows: from the process token. POSIX: "S-1-22-1-" and the numeric uid.
Result<std::string> current_user_sid();

#ifdef _WIN32
// The system's description of an HRESULT: its message text, a blank and "(0x" with
// eight upper-case hex digits ")"; the "0x..." form alone when there is no text.
std::string hresult_description(long hr);
// "Unable to lookup user SID for process; Cause: " and the description of a Win32
// error code taken as an HRESULT.
Error sid_lookup_error(unsigned long win32_code);
#endif

// The machine-wide configuration folder of the desktop application, a fixed text.
#ifdef _WIN32
inline constexpr std::string_view machine_config_dir = "C:\\Program Files\\Orvane\\Desktop\\Config";
#else
inline constexpr std::string_view machine_config_dir = "/etc/orvane/desktop";
#endif

}  // namespace orv::platform
