// The launcher's file properties, as Windows shows them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.hpp"
#include "orvane/testing/support.hpp"

namespace orv::launcher {
namespace {

std::vector<char> version_info() {
    const auto exe = orv::testing::program("launch_kvr");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, data.data())) data.clear();
    return data;
}

TEST(VersionResource, FixedVersionAndLanguage) {
    auto data = version_info();
    ASSERT_FALSE(data.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(LAUNCHER_VERSION_MINOR, LAUNCHER_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, LAUNCHER_VERSION_BUILD)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0409);  // US English
    EXPECT_EQ(translation[1], 1200);    // Unicode
}

TEST(VersionResource, Strings) {
    auto data = version_info();
    ASSERT_FALSE(data.empty());
    struct Case {
        const wchar_t* key;
        std::string value;
    };
    const Case cases[] = {
        {L"FileDescription", "Orvane Desktop Launcher"},
        {L"InternalName", "Orvane Desktop"},
        {L"ProductName", "Orvane Desktop"},
        {L"OriginalFilename", "launch_kvr.exe"},
        {L"FileVersion", LAUNCHER_VERSION},
        {L"ProductVersion", LAUNCHER_VERSION},
        {L"CompanyName", "orvane"},
    };
    for (const auto& c : cases) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + c.key;
        wchar_t* value = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &len))
            << testing::utf8(c.key);
        EXPECT_EQ(testing::utf8(value), c.value) << testing::utf8(c.key);
    }
    wchar_t* copyright = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &len));
    EXPECT_NE(testing::utf8(copyright).find("orvane"), std::string::npos);
}

TEST(VersionResource, BuiltForTheGuiSubsystem) {
    const std::string image = orv::testing::read_file(orv::testing::program("launch_kvr"));
    ASSERT_GE(image.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_GE(image.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace orv::launcher
