#include "orvane/platform/environment.hpp"

#include <cstdlib>
#include <cstring>

#include "orvane/base/text.hpp"

extern char** environ;

namespace orv::platform {

EnvironmentMap environment_snapshot() {
    EnvironmentMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // A name may begin with "=", so the split looks from the second byte on.
        const auto eq = entry.find('=', 1);
        if (eq == std::string_view::npos) continue;
        env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::optional<std::string> env_text(const EnvironmentMap& env, std::string_view name) {
    const auto it = env.find(std::string(name));
    if (it == env.end() || !text::is_valid_utf8(it->second)) return std::nullopt;
    return it->second;
}

std::optional<NativeString> env_var(std::string_view name) {
    const char* value = ::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return NativeString(value);
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
    if (value) ::setenv(std::string(name).c_str(), std::string(*value).c_str(), 1);
    else ::unsetenv(std::string(name).c_str());
}

void set_env_native(std::string_view name, const NativeString& value) { set_env(name, value); }

}  // namespace orv::platform
