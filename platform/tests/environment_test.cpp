#include "orvane/platform/environment.hpp"

#include <gtest/gtest.h>

namespace orv::platform {
namespace {

NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

TEST(EnvironmentSnapshot, HoldsTheVariablesOfThisMoment) {
    set_env("ORVANE_ENV_TEST_A", "first");
    set_env("ORVANE_ENV_TEST_EMPTY", "");
    auto env = environment_snapshot();
    set_env("ORVANE_ENV_TEST_A", "changed later");
    EXPECT_EQ(env_text(env, "ORVANE_ENV_TEST_A"), "first");
    EXPECT_EQ(env_text(env, "ORVANE_ENV_TEST_EMPTY"), "");
    EXPECT_EQ(env_text(env, "orvane_env_test_a"), std::nullopt);  // lookups are exact
    EXPECT_EQ(env_text(env, "ORVANE_ENV_TEST_NOT_SET"), std::nullopt);
    set_env("ORVANE_ENV_TEST_A", std::nullopt);
    set_env("ORVANE_ENV_TEST_EMPTY", std::nullopt);
    EXPECT_FALSE(environment_snapshot().contains(native("ORVANE_ENV_TEST_A")));
}

TEST(EnvironmentSnapshot, ValuesThatAreNotUnicodeAreKeptButNotReadAsText) {
#ifdef _WIN32
    const NativeString bad = std::wstring(L"x") + wchar_t(0xDFFF);
#else
    const NativeString bad = "x\xFF";
#endif
    set_env_native("ORVANE_ENV_TEST_BAD", bad);
    set_env("ORVANE_ENV_TEST_UTF8", "J\xC3\xB6rg");
    auto env = environment_snapshot();
    set_env("ORVANE_ENV_TEST_BAD", std::nullopt);
    set_env("ORVANE_ENV_TEST_UTF8", std::nullopt);
    ASSERT_TRUE(env.contains(native("ORVANE_ENV_TEST_BAD")));
    EXPECT_EQ(env.at(native("ORVANE_ENV_TEST_BAD")), bad);
    EXPECT_EQ(env_text(env, "ORVANE_ENV_TEST_BAD"), std::nullopt);
    EXPECT_EQ(env_text(env, "ORVANE_ENV_TEST_UTF8"), "J\xC3\xB6rg");
}

TEST(EnvVar, TellsAnEmptyValueFromAnAbsentOne) {
    set_env("ORVANE_ENV_TEST_ONE", "");
    EXPECT_EQ(env_var("ORVANE_ENV_TEST_ONE"), NativeString());
    set_env("ORVANE_ENV_TEST_ONE", "v");
    EXPECT_EQ(env_var("ORVANE_ENV_TEST_ONE"), native("v"));
#ifdef _WIN32
    EXPECT_EQ(env_var("orvane_env_test_one"), native("v"));  // the system ignores case here
#endif
    set_env("ORVANE_ENV_TEST_ONE", std::nullopt);
    EXPECT_EQ(env_var("ORVANE_ENV_TEST_ONE"), std::nullopt);
}

}  // namespace
}  // namespace orv::platform
