#pragma once
// File-system paths in the platform's own form and in checked UTF-8 form.
//
// A platform path is what the system hands out: wide text on Windows (which may
// hold an unpaired surrogate), bytes on POSIX (which may not be UTF-8). A
// Utf8Path is known to be valid Unicode and is what the rest of the program uses.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::platform {

using PlatformPath = std::filesystem::path;

// The separator that joining puts between two parts: "\" on Windows, "/" on POSIX.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Appends `component` (UTF-8) after the platform's separator, unless `base`
// already ends with a separator (on Windows "\" and "/" both count).
PlatformPath join(const PlatformPath& base, std::string_view component);

class Utf8Path;
Result<Utf8Path> to_utf8_path(const PlatformPath& p);

class Utf8Path {
public:
    // nullopt when `utf8` is not valid UTF-8.
    static std::optional<Utf8Path> from_utf8(std::string utf8);

    const std::string& str() const { return text_; }
    // The same path for the system's file calls.
    PlatformPath native() const;
    // Joins one component by the platform's rule.
    Utf8Path join(std::string_view component) const;

    friend bool operator==(const Utf8Path&, const Utf8Path&) = default;

private:
    friend Result<Utf8Path> to_utf8_path(const PlatformPath& p);
    explicit Utf8Path(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The UTF-8 form of a platform path, or "Encountered non-UTF-8 file system path: "
// with the path's text shown lossily (U+FFFD for what is not valid Unicode).
Result<Utf8Path> to_utf8_path(const PlatformPath& p);

// The path's text as UTF-8, or nullopt when it is not valid Unicode.
std::optional<std::string> strict_path_text(const PlatformPath& p);
// The path's text with U+FFFD in place of whatever is not valid Unicode.
std::string lossy_path_text(const PlatformPath& p);

}  // namespace orv::platform
