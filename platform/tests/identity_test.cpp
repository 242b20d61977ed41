#include "orvane/platform/identity.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "orvane/platform/environment.hpp"
#include "orvane/platform/path.hpp"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace orv::platform {
namespace {

// Sets USERPROFILE for one test and puts the old value back afterwards.
class ProfileVariable {
public:
    ProfileVariable() : saved_(env_text(environment_snapshot(), "USERPROFILE")) {}
    ~ProfileVariable() { set_env("USERPROFILE", saved_); }
    const std::optional<std::string>& saved() const { return saved_; }

private:
    std::optional<std::string> saved_;
};

// The profile folder by the system's own account, found without home_dir().
std::string system_profile_dir(const std::optional<std::string>& saved_variable) {
#ifdef _WIN32
    // Wine and Windows both start every process with USERPROFILE = the profile folder.
    return saved_variable.value_or("");
#else
    (void)saved_variable;
    return getpwuid(getuid())->pw_dir;
#endif
}

TEST(HomeDir, UsesUserProfileWhenSetAndNotEmpty) {
    ProfileVariable guard;
    const std::string profile = path_separator == '\\' ? "Z:\\somewhere\\alice" : "/somewhere/alice";
    set_env("USERPROFILE", profile);
    ASSERT_TRUE(home_dir().has_value());
    EXPECT_EQ(to_utf8_path(*home_dir())->str(), profile);
}

TEST(HomeDir, FallsBackToTheSystemProfileWhenUnsetOrEmpty) {
    ProfileVariable guard;
    const std::string expected = system_profile_dir(guard.saved());
    ASSERT_FALSE(expected.empty());
    for (std::optional<std::string_view> value : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        set_env("USERPROFILE", value);
        auto home = home_dir();
        ASSERT_TRUE(home.has_value());
        EXPECT_EQ(lossy_path_text(*home), expected) << "USERPROFILE " << (value ? "empty" : "unset");
    }
}

TEST(CurrentUserSid, IsTheStandardStringForm) {
    auto sid = current_user_sid();
    ASSERT_TRUE(sid.has_value()) << sid.error().full();
#ifdef _WIN32
    EXPECT_TRUE(std::regex_match(*sid, std::regex("S-1-[0-9]+(-[0-9]+)+"))) << *sid;
    // The text names a real SID, the one the process token holds.
    PSID parsed = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(sid->c_str(), &parsed));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buf[512];
    DWORD len = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &len));
    EXPECT_TRUE(EqualSid(parsed, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid));
    CloseHandle(token);
    LocalFree(parsed);
#else
    EXPECT_EQ(*sid, "S-1-22-1-" + std::to_string(getuid()));
#endif
}

#ifdef _WIN32
TEST(SidLookupError, DescribesTheCodeAsAnHresult) {
    const std::string known = sid_lookup_error(ERROR_ACCESS_DENIED).plain();
    const std::string prefix = "Unable to lookup user SID for process; Cause: ";
    ASSERT_EQ(known.rfind(prefix, 0), 0u) << known;
    const std::string suffix = " (0x80070005)";
    ASSERT_GT(known.size(), prefix.size() + suffix.size()) << known;
    EXPECT_EQ(known.substr(known.size() - suffix.size()), suffix) << known;
    EXPECT_EQ(known.find('\n'), std::string::npos) << known;
    EXPECT_EQ(sid_lookup_error(ERROR_ACCESS_DENIED).cause(), nullptr);
    // A code without a system text shows the hexadecimal form alone.
    EXPECT_EQ(hresult_description(static_cast<long>(0xA0CD1234)), "0xA0CD1234");
}
#endif

TEST(MachineConfigDir, IsFixed) {
#ifdef _WIN32
    EXPECT_EQ(machine_config_dir, "C:\\Program Files\\Orvane\\Desktop\\Config");
    EXPECT_EQ(machine_config_dir.size(), 38u);
#else
    EXPECT_EQ(machine_config_dir, "/etc/orvane/desktop");
#endif
}

}  // namespace
}  // namespace orv::platform
