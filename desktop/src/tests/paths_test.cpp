#include "orvane/desktop/paths.hpp"

#include <gtest/gtest.h>

#include "orvane/desktop/pipes.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/platform/identity.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace orv::desktop {
namespace {

using platform::path_separator;

// Sets USERPROFILE for one test and puts the old value back afterwards.
class ProfileVariable {
public:
    ProfileVariable() : saved_(platform::env_text(platform::environment_snapshot(), "USERPROFILE")) {}
    ~ProfileVariable() { platform::set_env("USERPROFILE", saved_); }

private:
    std::optional<std::string> saved_;
};

std::string sep(std::string_view with_slashes) {
    std::string s(with_slashes);
    for (char& c : s)
        if (c == '/') c = path_separator;
    return s;
}

std::string sid() { return *platform::current_user_sid(); }

TEST(BuildDesktopPaths, FillsAllFourFromTheHomeFolderAndTheSid) {
    ProfileVariable guard;
    struct Case {
        std::string home;
        std::string base;  // the per-user base folder expected
    };
    const Case cases[] = {
        {sep("/home/alice"), sep("/home/alice/AppData/Local/OrvaneDesktop")},
        // A separator at the end of the home folder is not doubled.
        {sep("/home/alice/"), sep("/home/alice/AppData/Local/OrvaneDesktop")},
        {"J\xC3\xB6rg", sep("J\xC3\xB6rg/AppData/Local/OrvaneDesktop")},
    };
    for (const auto& c : cases) {
        platform::set_env("USERPROFILE", c.home);
        auto paths = build_desktop_paths();
        ASSERT_TRUE(paths.has_value()) << paths.error().full();
        EXPECT_EQ(paths->machine_config_dir.str(), platform::machine_config_dir);
        EXPECT_EQ(paths->user_config_dir.str(), c.base + path_separator + "Config");
        EXPECT_EQ(paths->logs_dir.str(), c.base + path_separator + "Logs");
        EXPECT_EQ(paths->pipe_prefix, "\\\\.\\pipe\\" + sid() + "\\orvane_desktop");
    }
}

TEST(BuildDesktopPaths, RefusesAHomeFolderThatIsNotUnicode) {
    ProfileVariable guard;
    const std::string fffd = "\xEF\xBF\xBD";
#ifdef _WIN32
    platform::set_env_native("USERPROFILE", std::wstring(L"C:\\Users\\a") + wchar_t(0xD83D) + L"b");
    const std::string shown = "C:\\Users\\a" + fffd + "b\\AppData\\Local\\OrvaneDesktop\\";
#else
    platform::set_env_native("USERPROFILE", "/home/a\xC0" "b");
    const std::string shown = "/home/a" + fffd + "b/AppData/Local/OrvaneDesktop/";
#endif
    auto paths = build_desktop_paths();
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error().full(), "Encountered non-UTF-8 file system path: " + shown + "Config");
    // The logs folder fails alike, unwrapped.
    auto logs = logs_dir();
    ASSERT_FALSE(logs.has_value());
    EXPECT_EQ(logs.error().full(), "Encountered non-UTF-8 file system path: " + shown + "Logs");
    // The base folder itself is still a platform path.
    EXPECT_TRUE(user_base_dir().has_value());
}

TEST(BuildDesktopPaths, EmptyProfileVariableMeansTheSystemProfile) {
    ProfileVariable guard;
    platform::set_env("USERPROFILE", std::nullopt);
    auto unset = build_desktop_paths();
    platform::set_env("USERPROFILE", "");
    auto empty = build_desktop_paths();
    ASSERT_TRUE(unset.has_value()) << unset.error().full();
    ASSERT_TRUE(empty.has_value()) << empty.error().full();
    EXPECT_EQ(*unset, *empty);
    const std::string home = platform::lossy_path_text(*platform::home_dir());
    EXPECT_EQ(unset->user_config_dir.str(), Utf8Path::from_utf8(home)->join("AppData").join("Local").join("OrvaneDesktop").join("Config").str());
}

#ifndef _WIN32
// A user without a passwd entry and without USERPROFILE has no home folder. The
// child process takes such a uid, which needs root.
TEST(BuildDesktopPaths, WithoutAHomeFolderNothingIsBuilt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take a uid without a passwd entry";
    uid_t stranger = 54321;
    while (getpwuid(stranger)) ++stranger;
    EXPECT_EXIT(
        {
            unsetenv("USERPROFILE");
            if (setuid(stranger) != 0) std::_Exit(2);
            auto paths = build_desktop_paths();
            auto logs = logs_dir();
            std::fprintf(stderr, "[%s][%s]", paths ? "built" : paths.error().full().c_str(),
                         logs ? "built" : logs.error().full().c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[Unable to determine the user's home directory\\.\\]"
        "\\[Unable to determine path to logs\\.: Unable to determine the user's home directory\\.\\]");
}
#endif

TEST(ClonePaths, CopiesAreIndependent) {
    ProfileVariable guard;
    platform::set_env("USERPROFILE", sep("/home/bob"));
    auto paths = *build_desktop_paths();
    DesktopPaths copy = clone_desktop_paths(paths);
    Utf8Path logs = clone_logs_dir(paths);
    EXPECT_EQ(copy, paths);
    EXPECT_EQ(logs, paths.logs_dir);
    paths.logs_dir = paths.logs_dir.join("changed");
    paths.pipe_prefix += "x";
    EXPECT_EQ(copy.logs_dir.str(), sep("/home/bob/AppData/Local/OrvaneDesktop/Logs"));
    EXPECT_EQ(logs.str(), sep("/home/bob/AppData/Local/OrvaneDesktop/Logs"));
    EXPECT_EQ(copy.pipe_prefix, "\\\\.\\pipe\\" + sid() + "\\orvane_desktop");
}

TEST(DaemonPipes, NamesPerUserThenMachineWide) {
    ProfileVariable guard;
    platform::set_env("USERPROFILE", sep("/home/carol"));
    auto paths = *build_desktop_paths();
    struct Case {
        std::unique_ptr<DaemonPipes> pipes;
        std::string identifier;
    };
    Case cases[] = {{boxed_credential_pipes(paths), "credentiald"}, {boxed_proxy_pipes(paths), "proxyd"}};
    // The providers own copies: changing the record afterwards changes nothing.
    paths.pipe_prefix = "changed";
    for (const auto& c : cases) {
        const std::string user = "\\\\.\\pipe\\" + sid() + "\\orvane_desktop\\" + c.identifier;
        const std::string global = "\\\\.\\pipe\\orvane_desktop\\" + c.identifier;
        EXPECT_EQ(*c.pipes->user_pipe_name(), user);
        EXPECT_EQ(c.pipes->global_pipe_names(), std::vector<std::string>{global});
        EXPECT_EQ(*c.pipes->pipe_names(), (std::vector<std::string>{user, global}));
    }
}

}  // namespace
}  // namespace orv::desktop
