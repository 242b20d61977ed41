#include "orvane/platform/path.hpp"

#include "orvane/base/text.hpp"

namespace orv::platform {

PlatformPath join(const PlatformPath& base, std::string_view component) {
    std::string out = base.native();
    if (!out.empty() && out.back() != '/') out += '/';
    out += component;
    return PlatformPath(std::move(out));
}

PlatformPath Utf8Path::native() const { return PlatformPath(text_); }

std::optional<std::string> strict_path_text(const PlatformPath& p) {
    if (!text::is_valid_utf8(p.native())) return std::nullopt;
    return p.native();
}

std::string lossy_path_text(const PlatformPath& p) { return text::lossy_utf8(p.native()); }

}  // namespace orv::platform
