#pragma once
// A shared state over a temporary profile folder, a runtime, and the stand-in kvr with
// its own state folder, for the tests of the commands that run the tool.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "orvane/app/app_state.hpp"
#include "orvane/app/command.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/kvr_standin.hpp"

namespace orv::app::testing {

using namespace std::chrono_literals;

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto paths = desktop::build_desktop_paths();
        ASSERT_TRUE(paths) << paths.error().full();
        state = std::make_unique<AppState>(std::move(*paths));
    }

    CommandContext ctx() { return {*state, rt}; }

    CommandResult call(std::function<asio::awaitable<CommandResult>(CommandContext)> body) {
        return block_on(rt, body(ctx()));
    }

    // Runs `body` while a watcher waits on the notifier, and counts the wake-ups it
    // sees until shortly after the body has ended.
    std::pair<CommandResult, int> call_counting_wakeups(
        std::function<asio::awaitable<CommandResult>(CommandContext)> body) {
        std::atomic<bool> done{false};
        auto watcher = [&]() -> asio::awaitable<int> {
            int wakes = 0;
            for (;;) {
                co_await state->notify.wait();
                if (done.load()) co_return wakes;
                ++wakes;
            }
        };
        auto counted = rt.spawn(watcher(), asio::use_future);
        CommandResult result = block_on(rt, body(ctx()));
        std::this_thread::sleep_for(100ms);
        // The last wake-up only ends the count.
        done = true;
        state->notify.notify();
        return {result, counted.get()};
    }

    orv::testing::KvrStandin standin;
    orv::testing::ScopedEnv home{"USERPROFILE", orv::testing::utf8_of(standin.dir().path() / "home")};
    orv::testing::ScopedEnv no_override{"ORVANE_KVR_PATH", std::nullopt};
    Runtime rt{2, 1};
    std::unique_ptr<AppState> state;
};

}  // namespace orv::app::testing

namespace std {
// Readable failures for the commands' results.
inline void PrintTo(const expected<string, string>& r, ostream* os) {
    *os << (r ? "result " + *r : "error \"" + r.error() + "\"");
}
}  // namespace std
