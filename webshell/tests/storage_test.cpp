// The page's local storage outlives the process: two runs of the test application.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"
#include "orvane/testing/support.hpp"

namespace ws = webshell;

namespace {

TEST(LocalStorage, IsKeptAcrossTwoRunsInTheUsersDataFolder) {
    orv::testing::TempDir home;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                    "XDG_CACHE_HOME=" + (home.path() / "cache").string()};
    std::string app = orv::testing::program("webshell_testapp").string();

    auto fresh = ws::testing::run_program({app, "--storage-read"}, env);
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "null\n");

    const std::string value = "kept \xE2\x9C\x93 " + home.path().filename().string();
    auto wrote = ws::testing::run_program({app, "--storage-write", value}, env);
    ASSERT_EQ(wrote.exit_code, 0) << wrote.err;

    auto read = ws::testing::run_program({app, "--storage-read"}, env);
    ASSERT_EQ(read.exit_code, 0) << read.err;
    std::string quoted;
    orv::json::write_string(quoted, value);
    EXPECT_EQ(read.out, quoted + "\n");

    // The data lives in a folder named by the application's identifier.
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "data" / "test.webshell.app"));

    // Another user's data folder does not see it.
    orv::testing::TempDir elsewhere;
    auto other = ws::testing::run_program({app, "--storage-read"},
                                          {"XDG_DATA_HOME=" + elsewhere.path().string(),
                                           "XDG_CACHE_HOME=" + (elsewhere.path() / "cache").string()});
    ASSERT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(other.out, "null\n");
}

}  // namespace
