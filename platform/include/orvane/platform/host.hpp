#pragma once
// This computer: its host name and the local address it would use for outgoing traffic.

#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::platform {

// The computer's physical DNS host name as the system reports it, as UTF-8.
Result<std::string> host_name();

// The system's answer turned into text: it ends at the first zero, and whatever is not
// valid text becomes U+FFFD (an unpaired surrogate, or bytes that are not UTF-8).
std::string host_name_from_utf16(std::u16string_view reported);
std::string host_name_from_bytes(std::string_view reported);

// Which local IPv4 address outgoing traffic would leave from, in dotted decimal. A UDP
// socket is bound to any local address and connected to a documentation address; the
// connect only chooses a route, no packet is sent. Absent when there is no such route.
std::optional<std::string> local_ip_address();

// The same probe with its two socket address texts ("0.0.0.0:0", "192.0.2.1:80").
std::optional<std::string> probe_local_address(std::string_view bind_to, std::string_view connect_to);

}  // namespace orv::platform
