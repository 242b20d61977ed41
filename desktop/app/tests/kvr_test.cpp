#include "orvane/app/kvr.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <filesystem>
#include <memory>

#include "orvane/app/app_state.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/kvr_standin.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using orv::testing::KvrStandin;
using orv::testing::ScopedEnv;

platform::NativeString native(const fs::path& p) { return p.native(); }

class KvrRun : public ::testing::Test {
protected:
    ToolResult run(std::vector<std::string> args) { return block_on(rt, run_kvr(std::move(args))); }

    Runtime rt{2, 1};
    KvrStandin standin;
    // Unsets a value that the surrounding environment may hold; otherwise it would decide which
    // tool these tests run.
    ScopedEnv no_override{"ORVANE_KVR_PATH", std::nullopt};
};

// What the tool writes and how it exits, and the one text the caller gets.
TEST_F(KvrRun, OutcomeOfTheToolBecomesOneText) {
    struct Case {
        const char* name;
        const char* hook;
        ToolResult expected;
    };
    // In the bytes 41 ff 42 e2 82 43 c0 af, the ff gives one U+FFFD, the cut-off sequence e2 82
    // gives one in all, and c0 af gives two. The expected literal is split before B and C because
    // a hex escape would take these letters as further digits.
    const Case cases[] = {
        {"word with blanks on stderr, exit 1", R"({"exit":1,"stderr":" \t oops \r\n"})", std::unexpected("oops")},
        {"only stdout, exit 2", R"({"exit":2,"stdout":"\n  said on stdout \n"})", std::unexpected("said on stdout")},
        {"nothing, exit 3", R"({"exit":3})", std::unexpected("")},
        {"exit 0 with only stderr", R"({"exit":0,"stderr":"just a warning"})", ""},
        {"exit 0 with both", R"({"exit":0,"stdout":" done \n","stderr":"warning"})", "done"},
        {"stderr wins over stdout", R"({"exit":1,"stdout":"out","stderr":"err"})", std::unexpected("err")},
        {"blank stderr gives way to stdout", R"({"exit":9,"stdout":"out","stderr":" \n\t"})", std::unexpected("out")},
        {"Unicode white space is trimmed", R"({"exit":0,"stdout":"\u3000\u00a0 x y\u2028\u0085"})", "x y"},
        {"invalid UTF-8 becomes U+FFFD", R"({"exit":0,"stdout_hex":"41 ff 42 e2 82 43 c0 af"})",
         "A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid UTF-8 on stderr too", R"({"exit":1,"stderr_hex":"fe 20"})", std::unexpected("\xEF\xBF\xBD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each hook is wrapped as the entry for the word "probe", the argument that the run below
        // passes.
        standin.hooks(std::string(R"({"probe":)") + c.hook + "}");
        EXPECT_EQ(run({"probe"}), c.expected);
    }
}

TEST_F(KvrRun, TheChildDoesNotGetTheBacktraceSwitch) {
    standin.hooks(R"({"a":{"exit":0,"print_env":"RUST_BACKTRACE"},"b":{"exit":0,"print_env":"ORVANE_KVR_TEST_KEPT"}})");
    ScopedEnv backtrace("RUST_BACKTRACE", "full");
    // The counterpart: this variable must reach the child, which shows that the one switch is
    // removed and not the whole environment.
    ScopedEnv kept("ORVANE_KVR_TEST_KEPT", "yes");
    EXPECT_EQ(run({"a"}), "RUST_BACKTRACE is not set");
    EXPECT_EQ(run({"b"}), "ORVANE_KVR_TEST_KEPT=yes");
#ifdef _WIN32
    // Windows names ignore case, so the child's runtime would see this one as well.
    ScopedEnv lower("rust_backtrace", "1");
    EXPECT_EQ(run({"a"}), "RUST_BACKTRACE is not set");
#endif
}

TEST_F(KvrRun, WithoutTheVariableTheToolBesideTheProgramRuns) {
    standin.hooks(R"({"start":{"exit":0,"stdout":"beside"}})");
    EXPECT_EQ(run({"start"}), "beside");
    EXPECT_EQ(standin.calls(), std::vector<std::string>{R"(["start"])"});
}

// ORVANE_KVR_PATH is used whatever it names; the tool beside the test program (there is
// one) is never tried instead.
TEST_F(KvrRun, TheVariableIsUsedEvenWhenItNamesNothingUsable) {
#ifdef _WIN32
    const std::uint32_t not_found = ERROR_FILE_NOT_FOUND;
#else
    const std::uint32_t not_found = ENOENT;
#endif
    // A precondition: without a tool beside the program, the failures below would not show that it
    // was passed over.
    ASSERT_TRUE(fs::exists(orv::testing::program("kvr")));
    struct Case {
        const char* name;
        std::string value;
        // Set only for the missing file, whose system error is known on each platform. For the
        // other cases just the prefix and some reason after it are required.
        std::optional<std::string> exact;
    };
    const Case cases[] = {
        {"missing file", orv::testing::utf8_of(standin.dir().path() / "missing-kvr"),
         "Unable to run kvr: " + platform::system_error_text(not_found)},
        {"empty", "", std::nullopt},
        {"a folder", orv::testing::utf8_of(standin.dir().path()), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv path("ORVANE_KVR_PATH", c.value);
        auto r = run({"start"});
        ASSERT_FALSE(r);
        if (c.exact) {
            EXPECT_EQ(r.error(), *c.exact);
        }
        EXPECT_TRUE(r.error().starts_with("Unable to run kvr: ")) << r.error();
        // The prefix has 19 characters, so the error must be longer than that: a bare prefix
        // without a reason fails.
        EXPECT_GT(r.error().size(), std::string_view("Unable to run kvr: ").size());
    }
    EXPECT_TRUE(standin.calls().empty());
}

TEST_F(KvrRun, TheVariableNamesAnyProgram) {
    const auto copy = standin.dir().path() / "elsewhere" / "my-kvr.exe";
    fs::create_directories(copy.parent_path());
    // The copy has another name and another folder, so the answer "copy" can only come through the
    // path in the variable.
    fs::copy_file(orv::testing::program("kvr"), copy);
    ScopedEnv path("ORVANE_KVR_PATH", orv::testing::utf8_of(copy));
    standin.hooks(R"({"logout":{"exit":0,"stdout":"copy"}})");
    EXPECT_EQ(run({"logout"}), "copy");
}

TEST(KvrPath, ChoosesTheVariableThenTheToolBesideThenTheBareName) {
    orv::testing::TempDir dir;
    const fs::path exe = dir.path() / "app" / "orvane_desktop";
    fs::create_directories(exe.parent_path());
    const fs::path bare(std::string{kvr_file_name});
    const fs::path beside = exe.parent_path() / std::string(kvr_file_name);

    // Only the program's folder exists so far. With nothing beside the program the bare file name
    // is returned, without a folder.
    EXPECT_EQ(kvr_path_from(std::nullopt, exe), bare);
    EXPECT_EQ(kvr_path_from(std::nullopt, std::nullopt), bare);
    EXPECT_EQ(kvr_path_from(std::nullopt, fs::path("orvane_desktop")), bare);  // no parent folder
    // A variable that is set but empty is not the same as an unset one: it gives an empty path and
    // no fallback.
    EXPECT_EQ(kvr_path_from(platform::NativeString(), exe), fs::path());
    EXPECT_EQ(kvr_path_from(native(dir.path() / "x"), exe), dir.path() / "x");

    // Any kind of entry beside the program counts, a folder too.
    fs::create_directory(beside);
    EXPECT_EQ(kvr_path_from(std::nullopt, exe), beside);
    // The folder has to go first, since the file written next takes the same name.
    fs::remove(beside);
    dir.write(fs::path("app") / std::string(kvr_file_name), "");
    EXPECT_EQ(kvr_path_from(std::nullopt, exe), beside);
    // The variable still wins now that there is a tool beside the program.
    EXPECT_EQ(kvr_path_from(native(dir.path() / "y"), exe), dir.path() / "y");
}

TEST(KvrPath, LooksAtTheVariableAndTheRunningProgram) {
    {
        ScopedEnv path("ORVANE_KVR_PATH", "");
        EXPECT_EQ(kvr_path(), fs::path());
    }
    ScopedEnv path("ORVANE_KVR_PATH", std::nullopt);
    EXPECT_EQ(kvr_path(), orv::testing::program("kvr"));
}

TEST(RunAction, WakesTheWatcherAfterSuccessAndFailure) {
    Runtime rt{2, 1};
    KvrStandin standin;
    ScopedEnv no_override("ORVANE_KVR_PATH", std::nullopt);
    standin.hooks(R"({"ok":{"exit":0,"stdout":"dropped"},"bad":{"exit":4,"stderr":"nope"}})");
    ScopedEnv home("USERPROFILE", orv::testing::utf8_of(standin.dir().path()));
    auto paths = desktop::build_desktop_paths();
    ASSERT_TRUE(paths) << paths.error().full();
    AppState state(std::move(*paths));
    auto woken = [&](int ms = 5000) {
        // The coroutine lives in a temporary closure and uses its captures. That holds because
        // block_on finishes within the same full expression, before the closure is destroyed.
        return block_on(rt, [&]() -> asio::awaitable<bool> {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
            using namespace asio::experimental::awaitable_operators;
            // Whichever wait ends first cancels the other, so a timeout leaves no waiter behind to
            // take a later notification. Index 0 is the notification, index 1 the timer.
            auto r = co_await (state.notify.wait() || t.async_wait(asio::use_awaitable));
            co_return r.index() == 0;
        }());
    };
    // Nothing is pending at the start, so the wake-ups below come from the actions. The limit is
    // short because this call is expected to use all of it.
    EXPECT_FALSE(woken(50));
    // Success carries no text: the "dropped" that the tool wrote does not appear in the result.
    EXPECT_EQ(block_on(rt, run_action(state, {"ok"})), ActionResult());
    // Waiting begins only after the action has finished, so this also relies on a notification
    // being kept until someone waits.
    EXPECT_TRUE(woken());
    EXPECT_EQ(block_on(rt, run_action(state, {"bad"})), ActionResult(std::unexpected("nope")));
    EXPECT_TRUE(woken());
    {
        ScopedEnv path("ORVANE_KVR_PATH", orv::testing::utf8_of(standin.dir().path() / "none"));
        // Here no tool can be started at all, and the watcher must still be woken.
        EXPECT_FALSE(block_on(rt, run_action(state, {"ok"})));
    }
    EXPECT_TRUE(woken());
    // The wait before took the last notification; a second one left over from the actions would
    // show here.
    EXPECT_FALSE(woken(50));
}

}  // namespace
}  // namespace orv::app
