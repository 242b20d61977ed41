// The program file's resources as Windows reads them: the icon group 32512 with its three
// images, the icon loaded at the large-icon size with its alpha, the version block and
// the manifest.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

std::string_view resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

TEST(Resources, IconGroupHoldsThreeImagesWithAlpha) {
    std::string_view group = resource(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    const auto* header = reinterpret_cast<const GroupHeader*>(group.data());
    ASSERT_EQ(header->count, 3);
    ASSERT_GE(group.size(), sizeof(GroupHeader) + 3 * sizeof(GroupEntry));
    const auto* entries = reinterpret_cast<const GroupEntry*>(group.data() + sizeof(GroupHeader));
    std::vector<int> sizes;
    for (int i = 0; i < 3; ++i) {
        sizes.push_back(entries[i].width);
        EXPECT_EQ(entries[i].height, entries[i].width);
        EXPECT_EQ(entries[i].bit_count, 32);
    }
    EXPECT_EQ(sizes, (std::vector<int>{48, 32, 16}));
}

TEST(Resources, IconLoadsAtTheLargeIconSizeWithTransparentCorners) {
    int size = GetSystemMetrics(SM_CXICON);
    if (size < 1) size = 32;
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, size,
                                              size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    ASSERT_NE(info.hbmColor, nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // rows from the top
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> px(std::size_t(size) * size);
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, info.hbmColor, 0, size, px.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(rows, size);
    // BGRA: the corner is transparent, the centre holds the opaque orange stroke.
    std::uint32_t corner = px[0], centre = px[std::size_t(size / 2) * size + size / 2];
    EXPECT_EQ(corner >> 24, 0u);
    EXPECT_EQ(centre >> 24, 0xffu);
    EXPECT_EQ((centre >> 16) & 0xff, 0xf1u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST(Resources, VersionBlockNamesTheProduct) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    struct Case {
        const wchar_t* key;
        std::wstring value;
    } cases[] = {
        {L"\\StringFileInfo\\040904B0\\ProductName", L"Orvane Desktop"},
        {L"\\StringFileInfo\\040904B0\\FileDescription", L"Orvane Desktop"},
        {L"\\StringFileInfo\\040904B0\\ProductVersion", L"1.37.6627"},
        {L"\\StringFileInfo\\040904B0\\FileVersion", L"1.37.6627"},
        {L"\\StringFileInfo\\040904B0\\CompanyName", L"orvane"},
    };
    for (const auto& c : cases) {
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), c.key, reinterpret_cast<void**>(&value), &length)) << c.key;
        EXPECT_EQ(std::wstring(value), c.value);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 37u);
    EXPECT_EQ(fixed->dwFileVersionLS, 6627u << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 37u);
}

TEST(Resources, ManifestAsksForCommonControlsSixOnly) {
    std::string manifest(resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty());
    for (const char* needed : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                               "processorArchitecture=\"*\""}) {
        EXPECT_NE(manifest.find(needed), std::string::npos) << needed;
    }
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
    EXPECT_EQ(manifest.find("trustInfo"), std::string::npos);
}

}  // namespace
