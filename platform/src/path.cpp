#include "orvane/platform/path.hpp"

#include "orvane/base/text.hpp"

namespace orv::platform {

namespace {

bool ends_with_separator(std::string_view s) {
    if (s.empty()) return false;
#ifdef _WIN32
    return s.back() == '\\' || s.back() == '/';
#else
    return s.back() == '/';
#endif
}

}  // namespace

std::optional<Utf8Path> Utf8Path::from_utf8(std::string utf8) {
    if (!text::is_valid_utf8(utf8)) return std::nullopt;
    return Utf8Path(std::move(utf8));
}

Utf8Path Utf8Path::join(std::string_view component) const {
    std::string out = text_;
    if (!out.empty() && !ends_with_separator(out)) out += path_separator;
    out += component;
    return Utf8Path(std::move(out));
}

Result<Utf8Path> to_utf8_path(const PlatformPath& p) {
    auto text = strict_path_text(p);
    if (!text) return fail("Encountered non-UTF-8 file system path: " + lossy_path_text(p));
    return Utf8Path(std::move(*text));
}

}  // namespace orv::platform
