#include "orvane/app/actions.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "app_fixture.hpp"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using Body = asio::awaitable<CommandResult> (*)(CommandContext);

class Actions : public testing::AppFixture {};

TEST_F(Actions, EachActionIsOneToolRunAndOneWakeUp) {
    struct Case {
        const char* name;
        Body body;
        const char* hooks;
        CommandResult expected;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"start prints and succeeds", start_daemon, R"({"start":{"exit":0,"stdout":"Started"}})", "null",
         {R"(["start"])"}},
        {"stop fails", stop_daemon, R"({"stop":{"exit":1,"stderr":" cannot stop \n"}})",
         std::unexpected("cannot stop"), {R"(["stop"])"}},
        {"login fails on stdout", login, R"({"login":{"exit":1,"stdout":"No login client ID"}})",
         std::unexpected("No login client ID"), {R"(["login"])"}},
        {"logout", logout, R"({"logout":{"exit":0}})", "null", {R"(["logout"])"}},
        {"restart", restart_daemon, R"({"stop":{"exit":0,"stdout":"x"},"start":{"exit":0}})", "null",
         {R"(["stop"])", R"(["start"])"}},
        {"restart whose stop fails", restart_daemon, R"({"stop":{"exit":1,"stderr":"stop broke"}})",
         std::unexpected("stop broke"), {R"(["stop"])"}},
        // The start step takes a while, so a wake-up after the stop step would be seen apart.
        {"restart whose start fails", restart_daemon,
         R"({"stop":{"exit":0},"start":{"exit":2,"stderr":"start broke","delay_ms":300}})",
         std::unexpected("start broke"), {R"(["stop"])", R"(["start"])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(standin.state() / "kvr-calls.jsonl");
        standin.hooks(c.hooks);
        auto [result, wakes] = call_counting_wakeups(c.body);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(standin.calls(), c.calls);
        EXPECT_EQ(wakes, 1);
    }
}

TEST_F(Actions, AToolThatCannotRunStillWakesTheWatcher) {
    orv::testing::ScopedEnv path("ORVANE_KVR_PATH", orv::testing::utf8_of(standin.dir().path() / "absent"));
    for (Body body : {stop_daemon, restart_daemon}) {
        auto [result, wakes] = call_counting_wakeups(body);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("Unable to run kvr: ")) << result.error();
        EXPECT_EQ(wakes, 1);
    }
}

TEST_F(Actions, TwoStartsSentTogetherRunSideBySide) {
    standin.hooks(R"({"start":{"exit":0,"delay_ms":1500}})");
    const auto begin = std::chrono::steady_clock::now();
    auto both = [&]() -> asio::awaitable<std::tuple<CommandResult, CommandResult>> {
        using namespace asio::experimental::awaitable_operators;
        co_return co_await (start_daemon(ctx()) && start_daemon(ctx()));
    };
    auto [a, b] = block_on(rt, both());
    EXPECT_EQ(a, CommandResult("null"));
    EXPECT_EQ(b, CommandResult("null"));
    EXPECT_EQ(standin.calls().size(), 2u);
    // One after the other would take at least 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2900ms);
}

}  // namespace
}  // namespace orv::app
