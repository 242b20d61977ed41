#include "orvane/platform/identity.hpp"

#include <windows.h>
#include <sddl.h>
#include <userenv.h>

#include <cstdio>
#include <vector>

#include "orvane/base/text.hpp"
#include "system_message.hpp"

namespace orv::platform {

namespace {

std::u16string_view units(const wchar_t* s, std::size_t n) { return {reinterpret_cast<const char16_t*>(s), n}; }

class Token {
public:
    Token() { ok_ = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &handle_) != 0; }
    ~Token() {
        if (ok_) CloseHandle(handle_);
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    bool ok() const { return ok_; }
    HANDLE get() const { return handle_; }
    void close() {
        if (ok_) CloseHandle(handle_);
        ok_ = false;
    }

private:
    HANDLE handle_ = nullptr;
    bool ok_ = false;
};

std::optional<PlatformPath> profile_dir_of_process() {
    Token token;
    if (!token.ok()) return std::nullopt;
    DWORD size = 0;
    GetUserProfileDirectoryW(token.get(), nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring buf(size, L'\0');
    if (!GetUserProfileDirectoryW(token.get(), buf.data(), &size)) return std::nullopt;
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    if (buf.empty()) return std::nullopt;
    return PlatformPath(std::move(buf));
}

}  // namespace

std::optional<PlatformPath> home_dir() {
    const DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    if (needed > 1) {
        std::wstring value(needed, L'\0');
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", value.data(), needed);
        if (n > 0 && n < needed) {
            value.resize(n);
            return PlatformPath(std::move(value));
        }
    }
    return profile_dir_of_process();
}

std::string hresult_description(long hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    const std::string message = win32::system_message(static_cast<DWORD>(hr));
    if (message.empty()) return code;
    return message + " (" + code + ")";
}

Error sid_lookup_error(unsigned long win32_code) {
    return Error("Unable to lookup user SID for process; Cause: " +
                 hresult_description(HRESULT_FROM_WIN32(static_cast<DWORD>(win32_code))));
}

Result<std::string> current_user_sid() {
    Token token;
    if (!token.ok()) return std::unexpected(sid_lookup_error(GetLastError()));
    DWORD length = 0;
    // Only asks for the length; the call itself fails by design.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> buffer(length, 0);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.empty() ? nullptr : buffer.data(), length, &length)) {
        Error e = sid_lookup_error(GetLastError());
        token.close();
        return std::unexpected(std::move(e));
    }
    token.close();
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* sid_text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) return std::unexpected(sid_lookup_error(GetLastError()));
    auto sid = text::utf16_to_utf8(units(sid_text, wcslen(sid_text)));
    LocalFree(sid_text);
    if (!sid) return fail("Unable to format SID", sid.error());
    return std::move(*sid);
}

}  // namespace orv::platform
