#pragma once
// The system's message text for an error code or HRESULT, without its final line break.

#include <windows.h>

#include <string>

#include "orvane/base/text.hpp"

namespace orv::platform::win32 {

// Empty when the system has no text for `code`.
inline std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (buf) {
        text = text::utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(buf), n});
        LocalFree(buf);
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

}  // namespace orv::platform::win32
