#include "orvane/base/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <new>
#include <stdexcept>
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

// What a job throws ends the task that awaits it, as that task's own exception, on its
// worker; the pool's one thread lives on and the runtime goes on serving.
TEST(Runtime, WhatABlockingJobThrowsIsThrownInTheAwaitingTask) {
    Runtime rt(2, 1);
    struct Case {
        std::string_view name;
        std::function<Result<int>()> job;
        std::string_view caught;
    };
    const Case cases[] = {
        {"out of memory", []() -> Result<int> { throw std::bad_alloc(); }, "bad_alloc"},
        {"a standard exception", []() -> Result<int> { throw std::runtime_error("disk gone"); }, "runtime_error disk gone"},
        {"not an exception", []() -> Result<int> { throw 7; }, "int 7"},
        {"none", []() -> Result<int> { return 5; }, "returned 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = [&]() -> asio::awaitable<std::pair<std::string, bool>> {
            std::string caught;
            try {
                auto job = c.job;
                Result<int> r = co_await run_blocking(rt.blocking(), job);
                caught = "returned " + std::to_string(r.value_or(-1));
            } catch (const std::bad_alloc&) {
                caught = "bad_alloc";
            } catch (const std::runtime_error& e) {
                caught = std::string("runtime_error ") + e.what();
            } catch (int n) {
                caught = "int " + std::to_string(n);
            }
            co_return std::pair{caught, rt.io().get_executor().running_in_this_thread()};
        };
        auto answer = rt.spawn(task(), asio::use_future);
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        auto [caught, on_worker] = answer.get();
        EXPECT_EQ(caught, c.caught);
        EXPECT_TRUE(on_worker);
    }
}

// The awaitable operators run their branches as handlers of the one task; with many
// workers those handlers must still never run at once.
TEST(Runtime, TheBranchesOfOneTaskNeverRunAtOnce) {
    Runtime rt(8, 1);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto branch = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3000; ++i) {
            const int now = ++inside;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::yield();
            --inside;
            co_await asio::post(asio::use_awaitable);
        }
    };
    auto task = [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        co_await (branch() && branch() && branch() && branch());
    };
    block_on(rt, task());
    EXPECT_EQ(most.load(), 1);
}

// Serialising each task must not serialise the tasks: two of them meet at a barrier that
// only opens when both run at the same time.
TEST(Runtime, TasksOfTheirOwnRunSideBySide) {
    Runtime rt(2, 1);
    std::latch both(2);
    auto meet = [&]() -> asio::awaitable<bool> {
        both.count_down();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!both.try_wait())
            if (std::chrono::steady_clock::now() > give_up) co_return false;
        co_return true;
    };
    auto a = rt.spawn(meet(), asio::use_future);
    auto b = rt.spawn(meet(), asio::use_future);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

// A blocking job stuck in a read must not keep the program from ending, and its late end
// must not touch a runtime that is gone.
TEST(Runtime, ShutdownLeavesAStuckBlockingJobBehind) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> job_started;
    auto started = job_started.get_future();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        Runtime rt(2, 1);
        auto task = [&]() -> asio::awaitable<void> {
            auto stuck = [released, &job_started, finished] {
                job_started.set_value();
                released.wait();
                finished->store(true);
                return 0;
            };
            co_await run_blocking(rt.blocking(), stuck);
        };
        rt.spawn(task());
        ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto before = std::chrono::steady_clock::now();
        rt.shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    }
    release.set_value();
    for (int i = 0; i < 500 && !finished->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(finished->load());
    // Time for the job's result to reach the stopped runtime.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Whatever a file includes first, Asio makes the standard library's choice of aligned
// allocation, so that no two files get different aligned_new/aligned_delete. This file
// includes Asio before any standard header.
TEST(Runtime, AsioAlignedAllocationFollowsTheStandardLibrary) {
#if defined(_GLIBCXX_HAVE_ALIGNED_ALLOC) && !defined(_WIN32)
    constexpr bool library_has_it = true;
#else
    constexpr bool library_has_it = false;
#endif
#ifdef ASIO_HAS_STD_ALIGNED_ALLOC
    constexpr bool asio_uses_it = true;
#else
    constexpr bool asio_uses_it = false;
#endif
    EXPECT_EQ(asio_uses_it, library_has_it);
}

}  // namespace
}  // namespace orv
