// The launcher as a real process, with the test child beside it as the tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.hpp"
#include "orvane/testing/support.hpp"

namespace orv::launcher {
namespace {

namespace fs = std::filesystem;
using testing::Echo;
using testing::Outcome;
using testing::Start;
using testing::Stdio;

#ifdef _WIN32
constexpr const char* tool_name = "kvr.exe";
constexpr const char* launcher_name = "launch_kvr.exe";
#else
constexpr const char* tool_name = "kvr";
constexpr const char* launcher_name = "launch_kvr";
#endif

// A launcher and a tool of our own in a folder with a blank and a non-ASCII letter in its
// name, and a separate folder to start them from.
class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin_);
        fs::create_directories(work_);
        fs::copy_file(orv::testing::program("launch_kvr"), launcher_);
        fs::copy_file(orv::testing::program("launcher_arg_echo"), bin_ / tool_name);
    }

    // Starts the launcher from the work folder; the tool records into `record`.
    Outcome launch(const std::vector<std::string>& args, const fs::path& record,
                   std::vector<std::pair<std::string, std::string>> env = {}, Stdio stdio = Stdio::files) {
        env.emplace_back("ORVANE_ECHO_OUT", testing::utf8_path(record));
        return testing::run(launcher_, args, Start{.cwd = work_, .stdio = stdio, .env = std::move(env)}, tmp_.path());
    }

    orv::testing::TempDir tmp_;
    fs::path bin_ = tmp_.path() / u8"launcher dir \u00e9";
    fs::path work_ = tmp_.path() / "work";
    fs::path launcher_ = bin_ / launcher_name;
};

TEST_F(Launch, ToolGetsTheArgumentsUnchangedAndRunsInOurFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"a blank", {"login", "two words"}},
        {"empty", {"", "after empty"}},
        {"double quote", {"say \"hi\"", "a\"b"}},
        {"ending in a backslash", {"C:\\some dir\\", "C:\\dir\\", "x\\\\"}},
        {"non-ASCII", {"Gr\u00fc\u00dfe \u65e5\u672c"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto record = tmp_.path() / ("echo-" + std::to_string(i));
        const Outcome outcome = launch(c.args, record);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "");
        const auto echo = testing::wait_for_echo(record);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->args, c.args);
        EXPECT_TRUE(echo->detached);
        EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(echo->cwd.begin(), echo->cwd.end())), work_)) << echo->cwd;
#ifdef _WIN32
        if (c.args.empty()) {
            // Nothing after the quoted tool path, not even a blank.
            EXPECT_EQ(echo->command_line, "\"" + testing::utf8_path(bin_ / tool_name) + "\"");
        }
#endif
    }
}

TEST_F(Launch, MissingToolIsReportedWithTheSystemText) {
    fs::remove(bin_ / tool_name);
    const auto record = tmp_.path() / "echo";
    const Outcome outcome = launch({"start"}, record);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, 1);
    const std::string description = testing::system_description(2);
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(outcome.err, "Error: " + description + " (os error 2)\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(Launch, ExitsZeroAlthoughTheToolFails) {
    const auto record = tmp_.path() / "echo";
    const Outcome outcome = launch({"stop"}, record, {{"ORVANE_ECHO_EXIT", "7"}});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The tool did run, and failed.
    const auto echo = testing::wait_for_echo(record);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->args, std::vector<std::string>{"stop"});
}

TEST_F(Launch, ReturnsWhileTheToolStillRuns) {
    const auto record = tmp_.path() / "echo";
    const auto gate = tmp_.path() / "gate";
    const Outcome outcome = launch({"login"}, record, {{"ORVANE_ECHO_GATE", testing::utf8_path(gate)}});
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // The tool is held until the gate opens, so it cannot have finished yet.
    EXPECT_FALSE(fs::exists(record));
    tmp_.write("gate", "");
    const auto echo = testing::wait_for_echo(record);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->args, std::vector<std::string>{"login"});
}

TEST_F(Launch, ToolGetsOurStandardHandlesOrNone) {
    struct Case {
        const char* what;
        Stdio stdio;
        std::string handles;
        std::string err;
    };
    const Case cases[] = {
        {"with handles", Stdio::files, "111", "from the tool\n"},
        {"without handles", Stdio::none, "000", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto record = tmp_.path() / ("echo-" + std::to_string(i));
        const Outcome outcome = launch({"status"}, record, {{"ORVANE_ECHO_STDERR", "from the tool\n"}}, c.stdio);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        const auto echo = testing::wait_for_echo(record);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->handles, c.handles);
        if (c.stdio == Stdio::files) {
            // The tool wrote before recording, into the error file we gave the launcher.
            EXPECT_EQ(testing::read_shared(tmp_.path() / "stderr.txt"), c.err);
        }
    }
}

}  // namespace
}  // namespace orv::launcher
