#pragma once
// A snapshot of the process environment, names and values in the system's own form.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

// UTF-16 code units on Windows, bytes on POSIX.
#ifdef _WIN32
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif

// Ordered by name; a name given twice keeps its later value. Lookups are exact,
// so names that differ only in case are different names (also on Windows).
using EnvironmentMap = std::map<NativeString, NativeString>;

// Every variable of the process environment at this moment.
EnvironmentMap environment_snapshot();

// The value of `name` (ASCII or UTF-8) as UTF-8; nullopt when it is absent or its
// value is not valid Unicode.
std::optional<std::string> env_text(const EnvironmentMap& env, std::string_view name);

// One variable of the process environment, looked up as the system does (on Windows
// without regard to case); nullopt when it is absent. An empty value is present.
std::optional<NativeString> env_var(std::string_view name);

// Sets (or with nullopt removes) a variable of this process. For tests and
// start-up code; values are UTF-8, or on Windows `set_env_native` for any units.
void set_env(std::string_view name, std::optional<std::string_view> value);
void set_env_native(std::string_view name, const NativeString& value);

}  // namespace orv::platform
