#include "orvane/platform/host.hpp"

#include <windows.h>

#include <vector>

namespace orv::platform {

namespace {
std::unexpected<Error> computer_name_error() {
    return fail("Unable to read the computer name (error " + std::to_string(GetLastError()) + ")");
}
}  // namespace

Result<std::string> host_name() {
    // The first call only learns the length, the terminating zero included.
    DWORD size = 0;
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (size == 0) return computer_name_error();
    std::vector<wchar_t> buffer(size, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) return computer_name_error();
    return host_name_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size()));
}

}  // namespace orv::platform
