/*
 * Checks that a Notifier keeps one wake-up for a later wait, merges signals nobody has waited for
 * yet, and loses none when a wait is cancelled. Each test body runs once per way of waiting with a
 * limit: an unbounded wait raced against a timer, and the notifier's own bounded wait. The fixture
 * picks the way from the test parameter and blocks the test thread on the coroutine until it
 * answers true for a wake-up or false for a timeout. Tests share nothing, as each gets its own
 * runtime and notifier.
 */
#include "orvane/app/notifier.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvane/base/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using orv::app::Notifier;

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// True when the notifier ended the wait before `limit` ran out: the unbounded wait
// raced against a timer, or the bounded wait.
asio::awaitable<bool> raced_within(Notifier& n, std::chrono::milliseconds limit) {
    // The side that finishes first cancels the other, and the variant's index names the winner: 0
    // for the wait, 1 for the timer.
    auto r = co_await (n.wait() || sleep_for(limit));
    co_return r.index() == 0;
}

asio::awaitable<bool> bounded_within(Notifier& n, std::chrono::milliseconds limit) {
    co_return co_await n.wait_at_most(limit);
}

using WaitWithin = asio::awaitable<bool> (*)(Notifier&, std::chrono::milliseconds);

class NotifierTest : public ::testing::TestWithParam<WaitWithin> {
protected:
    asio::awaitable<bool> woken_within(Notifier& notifier, std::chrono::milliseconds limit) {
        return GetParam()(notifier, limit);
    }
    bool woken(std::chrono::milliseconds limit) { return orv::block_on(rt, woken_within(n, limit)); }

    orv::Runtime rt{4, 1};
    Notifier n;
};

TEST_P(NotifierTest, NothingSignalledMeansNoWakeUp) { EXPECT_FALSE(woken(50ms)); }

TEST_P(NotifierTest, SignalBeforeWaitIsKeptForTheNextWait) {
    n.notify();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(woken(5000ms));
    // Far below the 5 s limit, so a wait that only ends near its limit cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The kept wake-up is used up.
    EXPECT_FALSE(woken(50ms));
}

TEST_P(NotifierTest, SeveralSignalsWhileNobodyWaitsCountAsOne) {
    for (int i = 0; i < 5; ++i) n.notify();
    EXPECT_TRUE(woken(5000ms));
    EXPECT_FALSE(woken(100ms));
}

TEST_P(NotifierTest, SignalDuringWaitEndsItAtOnce) {
    std::thread signaller([&] {
        std::this_thread::sleep_for(100ms);
        n.notify();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(woken(10000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    signaller.join();
    // The signal went to the waiter, so nothing is left over.
    EXPECT_FALSE(woken(50ms));
}

// The watcher's loop: woken once, then busy while five signals arrive from other
// threads; exactly one further wake-up follows.
TEST_P(NotifierTest, FiveSignalsDuringOneBusySpellGiveOneWakeUp) {
    // The coroutine reaches its captures through this closure, so the lambda needs a name that
    // outlives the block_on call below.
    auto watcher = [&]() -> asio::awaitable<std::vector<bool>> {
        std::vector<bool> wakes;
        // May signal before or during the wait; either must wake it.
        std::thread first([&] { n.notify(); });
        wakes.push_back(co_await woken_within(n, 5000ms));
        first.join();
        // Busy collecting: the signals come from several threads meanwhile.
        std::vector<std::thread> signallers;
        for (int i = 0; i < 5; ++i) signallers.emplace_back([&] { n.notify(); });
        // Joining without a co_await keeps the coroutine from waiting until all five signals are
        // in, so they must merge: one wake-up, then a timeout.
        for (auto& t : signallers) t.join();
        wakes.push_back(co_await woken_within(n, 5000ms));
        wakes.push_back(co_await woken_within(n, 100ms));
        co_return wakes;
    };
    EXPECT_EQ(orv::block_on(rt, watcher()), (std::vector<bool>{true, true, false}));
}

TEST_P(NotifierTest, CancelledWaitLeavesTheNextSignalForTheNextWait) {
    EXPECT_FALSE(woken(20ms));  // the timer won and cancelled the wait
    n.notify();
    EXPECT_TRUE(woken(5000ms));
}

TEST_P(NotifierTest, SignalsFromManyThreadsWhileAWaiterLoops) {
    std::atomic<bool> done{false};
    std::atomic<int> wakes{0};
    auto waiter = [&]() -> asio::awaitable<void> {
        while (!done.load()) {
            if (co_await woken_within(n, 20ms)) ++wakes;
        }
    };
    // The future lets the test wait for the coroutine, which uses this function's locals, before
    // they go.
    auto f = rt.spawn(waiter(), asio::use_future);
    std::vector<std::thread> signallers;
    for (int t = 0; t < 8; ++t)
        signallers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) n.notify();
        });
    for (auto& t : signallers) t.join();
    // Leaves the waiter time to take a signal still pending before the loop is told to stop.
    std::this_thread::sleep_for(50ms);
    done = true;
    f.get();
    EXPECT_GE(wakes.load(), 1);
    // Merging may lower the count, but more than 16000 wake-ups would mean one came without a
    // signal.
    EXPECT_LE(wakes.load(), 8 * 2000);
}

// The index follows the order of Values, so a failure names the kind of wait.
INSTANTIATE_TEST_SUITE_P(BothWaits, NotifierTest, ::testing::Values(&raced_within, &bounded_within),
                         [](const auto& info) { return info.index == 0 ? "Raced" : "Bounded"; });

}  // namespace
