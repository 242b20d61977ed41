#include "orvane/platform/environment.hpp"

#include <windows.h>

#include "orvane/base/text.hpp"

namespace orv::platform {

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string u = text::utf8_to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

}  // namespace

EnvironmentMap environment_snapshot() {
    EnvironmentMap env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring_view entry(p);
        // Names such as "=C:" begin with "=", so the split looks from the second unit on.
        const auto eq = entry.find(L'=', 1);
        if (eq == std::wstring_view::npos) continue;
        env.insert_or_assign(std::wstring(entry.substr(0, eq)), std::wstring(entry.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return env;
}

std::optional<std::string> env_text(const EnvironmentMap& env, std::string_view name) {
    const auto it = env.find(wide(name));
    if (it == env.end()) return std::nullopt;
    auto value = text::utf16_to_utf8({reinterpret_cast<const char16_t*>(it->second.data()), it->second.size()});
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<NativeString> env_var(std::string_view name) {
    const std::wstring wname = wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        // An empty value and an absent one both give 0; only the error code tells them apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return NativeString();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
    if (value) SetEnvironmentVariableW(wide(name).c_str(), wide(*value).c_str());
    else SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

void set_env_native(std::string_view name, const NativeString& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value.c_str());
}

}  // namespace orv::platform
