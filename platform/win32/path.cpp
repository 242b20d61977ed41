#include "orvane/platform/path.hpp"

#include "orvane/base/text.hpp"

namespace orv::platform {

namespace {

std::u16string_view units(const std::wstring& w) {
    return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}

std::wstring wide(std::string_view utf8) {
    const std::u16string u = text::utf8_to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

}  // namespace

PlatformPath join(const PlatformPath& base, std::string_view component) {
    std::wstring out = base.native();
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    out += wide(component);
    return PlatformPath(std::move(out));
}

PlatformPath Utf8Path::native() const { return PlatformPath(wide(text_)); }

std::optional<std::string> strict_path_text(const PlatformPath& p) {
    auto r = text::utf16_to_utf8(units(p.native()));
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::string lossy_path_text(const PlatformPath& p) { return text::utf16_to_utf8_lossy(units(p.native())); }

}  // namespace orv::platform
