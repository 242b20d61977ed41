#include "orvane/platform/path.hpp"

#include <gtest/gtest.h>

namespace orv::platform {
namespace {

#ifdef _WIN32
PlatformPath native(std::wstring w) { return PlatformPath(std::move(w)); }
#endif

TEST(Join, PutsOneSeparatorBetweenTheParts) {
    struct Case {
        std::string base, component, expected;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"C:\\Users\\a", "AppData", "C:\\Users\\a\\AppData"},
        {"C:\\Users\\a\\", "AppData", "C:\\Users\\a\\AppData"},
        {"C:/Users/a/", "AppData", "C:/Users/a/AppData"},
        {"C:/Users/a", "AppData", "C:/Users/a\\AppData"},
        {"", "AppData", "AppData"},
    };
#else
    const Case cases[] = {
        {"/home/a", "AppData", "/home/a/AppData"},
        {"/home/a/", "AppData", "/home/a/AppData"},
        {"/home/a\\", "AppData", "/home/a\\/AppData"},
        {"/", "AppData", "/AppData"},
        {"", "AppData", "AppData"},
    };
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_path_text(join(PlatformPath(c.base), c.component)), c.expected) << c.base;
        EXPECT_EQ(Utf8Path::from_utf8(c.base)->join(c.component).str(), c.expected) << c.base;
    }
}

TEST(ToUtf8Path, KeepsValidTextAndRefusesTheRest) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        PlatformPath path;
        std::optional<std::string> ok;  // nullopt: refused
        std::string shown;
    };
#ifdef _WIN32
    const Case cases[] = {
        {native(L"C:\\Users\\J\u00f6rg"), "C:\\Users\\J\xC3\xB6rg", ""},
        {native(std::wstring(L"C:\\Users\\a") + wchar_t(0xD800) + L"b"), std::nullopt, "C:\\Users\\a" + fffd + "b"},
        {native(std::wstring(L"C:\\") + wchar_t(0xDC00) + wchar_t(0xDC01)), std::nullopt, "C:\\" + fffd + fffd},
    };
#else
    const Case cases[] = {
        {PlatformPath("/home/J\xC3\xB6rg"), "/home/J\xC3\xB6rg", ""},
        {PlatformPath("/home/a\xFF" "b"), std::nullopt, "/home/a" + fffd + "b"},
        {PlatformPath("/home/\xED\xA0\x80"), std::nullopt, "/home/" + fffd + fffd + fffd},
    };
#endif
    for (const auto& c : cases) {
        auto r = to_utf8_path(c.path);
        if (c.ok) {
            ASSERT_TRUE(r.has_value()) << r.error().full();
            EXPECT_EQ(r->str(), *c.ok);
            EXPECT_EQ(r->native(), c.path);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().full(), "Encountered non-UTF-8 file system path: " + c.shown);
        }
    }
}

TEST(Utf8Path, RefusesInvalidUtf8) {
    EXPECT_FALSE(Utf8Path::from_utf8("a\xC3").has_value());
    EXPECT_TRUE(Utf8Path::from_utf8("a\xC3\xA9").has_value());
}

}  // namespace
}  // namespace orv::platform
