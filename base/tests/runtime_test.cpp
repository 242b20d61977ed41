#include "orvane/base/runtime.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvane/base/error.hpp"

namespace orv {
namespace {

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesOnThem) {
    Runtime rt(2, 1);
    auto task = [&]() -> asio::awaitable<std::pair<bool, bool>> {
        const auto worker = std::this_thread::get_id();
        Result<std::string> r = co_await run_blocking(rt.blocking(), [worker]() -> Result<std::string> {
            if (std::this_thread::get_id() == worker) return fail("ran on the worker");
            return std::string("read");
        });
        const bool back_on_io = rt.io().get_executor().running_in_this_thread();
        co_return std::pair{r.has_value() && *r == "read", back_on_io};
    };
    auto [ok, back] = block_on(rt, task());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back);
}

TEST(Runtime, ErrorResultsPassThrough) {
    Runtime rt(1, 1);
    auto task = [&]() -> asio::awaitable<Result<int>> {
        co_return co_await run_blocking(rt.blocking(), []() -> Result<int> { return fail("nope"); });
    };
    auto r = block_on(rt, task());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "nope");
}

}  // namespace
}  // namespace orv
