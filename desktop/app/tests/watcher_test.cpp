/*
 * Runs watch_status against a scripted collector and checks when it publishes, what it sends and
 * how soon its next pass begins. Each test gives a Harness a list of statuses; the watcher runs on
 * a strand and asks the harness for one status per pass, while passes, events and tray refreshes
 * are recorded under one mutex. The test thread waits on the condition variable, then compares
 * copies of those records. It reaches the gate timer and the cancellation signal only by posting
 * to the strand. The watcher has to finish before the runtime shuts down and before the status
 * slot is read.
 */
#include "orvane/app/watcher.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/base/runtime.hpp"
#include "status_fixture.hpp"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only the device name varies, so two calls with the same name compare equal, and changing one
// field of a copy gives a status that differs in just that field.
DesktopStatus status_named(std::string name) {
    DesktopStatus s;
    s.daemon.credentialDaemonRunning = true;
    s.daemon.proxyDaemonRunning = true;
    s.daemon.proxying = {{"http", 8000}, {"socks", 1080}};
    s.user.state = LoginState::loggedIn;
    s.user.tenant = "acme";
    s.user.stackDomain = "api.example.test";
    s.user.expiresAt = DateTime{2'000'000'000, 0};
    s.device.name = std::move(name);
    s.device.ipAddress = "192.0.2.2";
    return s;
}

// Drives one watcher over a real application state: a scripted collector, the state's
// own notifier and status slot, and recorders for the events and the tray.
class Harness {
public:
    // `ended` keeps the clock's epoch value until the collection finishes, which is how the tests
    // tell a running pass from a completed one. A pass beyond the script never gets it.
    struct Pass {
        Clock::time_point started, ended;
    };

    explicit Harness(std::vector<DesktopStatus> script) : script_(std::move(script)) {}

    // The watcher's handlers capture `this`, so the watcher must have ended before the runtime and
    // the members go away.
    ~Harness() {
        stop();
        rt_.shutdown();
    }

    // Each scripted pass wakes the watcher itself, so the passes run back to back.
    bool self_wake = true;
    // A pass index whose collection waits for `open_gate`.
    std::optional<std::size_t> gated_pass;
    // Receives the zero-based index of the event, not of the pass. It runs with `m_` held, so it
    // must not call the harness's own accessors.
    std::function<Result<void>(std::size_t)> emit_result = [](std::size_t) -> Result<void> { return {}; };

    // Set `self_wake`, `gated_pass` and `emit_result` before this call: the watcher reads them
    // from runtime threads with no synchronization against later writes.
    void start() {
        StatusOutlets outlets{
            .emit = [this](std::string_view event, const std::string& payload) -> Result<void> {
                std::lock_guard g(m_);
                // Recorded before the outcome is decided, so an emission that fails still appears
                // in `events()`.
                events_.push_back(std::string(event) + " " + payload);
                return emit_result(events_.size() - 1);
            },
            .refresh_tray_menu = [this](const DesktopStatus& s) {
                std::lock_guard g(m_);
                trays_.push_back(s);
                cv_.notify_all();
            },
        };
        // The strand keeps the watcher, the collector, the gate and the stop signal from running
        // at the same time, although the runtime has several threads.
        asio::co_spawn(strand_, watch_status(state_, std::move(outlets), [this](AppState&) { return collect(); }),
                       asio::bind_cancellation_slot(stop_.slot(), [this](std::exception_ptr, Result<void>) {
                           finished_.set_value();
                       }));
    }

    // The real notifier, signalled from the test thread as an action's task would.
    void signal() { state_.notify.notify(); }
    // Cancelling wakes only a wait that is already pending. The collector records a gated pass and
    // begins its wait in one strand step, so a post made after the test has seen that pass runs
    // once the wait is in place.
    void open_gate() {
        asio::post(strand_, [this] { gate_.cancel(); });
    }

    // Waits until `pred` holds over the recorded passes (or a generous limit passes).
    bool wait_for(const std::function<bool(const std::vector<Pass>&)>& pred, Clock::duration limit = 10s) {
        std::unique_lock g(m_);
        return cv_.wait_for(g, limit, [&] { return pred(passes_); });
    }
    bool wait_for_passes(std::size_t started, Clock::duration limit = 10s) {
        return wait_for([&](const auto& p) { return p.size() >= started; }, limit);
    }

    // The accessors return copies made under the lock, so a test can examine them while the
    // watcher keeps recording.
    std::vector<Pass> passes() { std::lock_guard g(m_); return passes_; }
    std::vector<std::string> events() { std::lock_guard g(m_); return events_; }
    std::vector<DesktopStatus> trays() { std::lock_guard g(m_); return trays_; }
    // Waits until every scripted pass has been collected and published.
    bool wait_for_script() {
        // The flag is set by the first collection past the script; with three statuses that is the
        // one with index 3.
        std::unique_lock g(m_);
        return cv_.wait_for(g, 10s, [&] { return exhausted_; });
    }
    // What the slot holds, once the watcher has stopped.
    std::optional<DesktopStatus> slot() {
        // Stopping first means the watcher can no longer write the slot. The exchange leaves a
        // default status behind, so only the first call sees what the watcher stored.
        stop();
        return state_.last_status.exchange(DesktopStatus{});
    }

    // Needs an earlier `start()`, because the wait ends only when the watcher's completion handler
    // fulfils the promise. The flag makes repeated calls harmless: `slot()` and the destructor
    // both come here, and a second `get_future()` would throw.
    void stop() {
        if (std::exchange(stopped_, true)) return;
        asio::post(strand_, [this] { stop_.emit(asio::cancellation_type::terminal); });
        finished_.get_future().wait();
    }

private:
    // Pass i returns `script_[i]`. The start is recorded before the gate, so a test can see that a
    // pass has begun while its collection is still held.
    asio::awaitable<DesktopStatus> collect() {
        std::size_t index;
        {
            std::lock_guard g(m_);
            index = passes_.size();
            passes_.push_back({Clock::now(), {}});
            cv_.notify_all();
        }
        if (index >= script_.size()) {
            {
                std::lock_guard g(m_);
                exhausted_ = true;
                cv_.notify_all();
            }
            // Past the script the collector never finishes; stopping the watcher ends it here.
            asio::steady_timer forever(strand_, Clock::time_point::max());
            // Cancellation surfaces here as an exception, so control does not reach the lookup
            // below, which has no entry for this index.
            co_await forever.async_wait(asio::use_awaitable);
        }
        if (gated_pass == index) {
            gate_.expires_at(Clock::time_point::max());
            // as_tuple delivers the timer's cancellation as a value instead of an exception, so
            // opening the gate lets the pass carry on.
            co_await gate_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        {
            std::lock_guard g(m_);
            passes_[index].ended = Clock::now();
        }
        // Raised before the status is returned, so the notifier has to keep the wake-up until the
        // watcher's next wait; that is what skips the interval between scripted passes.
        if (self_wake) signal();
        co_return script_.at(index);
    }

    std::vector<DesktopStatus> script_;
    AppState state_{fixture::paths_with_pipe_prefix("unused")};
    Runtime rt_{2, 1};
    asio::strand<asio::any_io_executor> strand_ = asio::make_strand(rt_.executor());
    asio::cancellation_signal stop_;
    bool stopped_ = false;
    std::promise<void> finished_;
    asio::steady_timer gate_{strand_};

    // Guards the recorded passes, events and trays and the `exhausted_` flag.
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Pass> passes_;
    std::vector<std::string> events_;
    std::vector<DesktopStatus> trays_;
    bool exhausted_ = false;
};

TEST(StatusWatcher, PublishesTheFirstPassAndEveryChangeOnly) {
    const DesktopStatus a = status_named("vm");
    DesktopStatus expiry = a;
    expiry.user.expiresAt->nanos = 1;
    DesktopStatus address = a;
    address.device.ipAddress = "192.0.2.3";
    DesktopStatus order = a;
    std::swap(order.daemon.proxying[0], order.daemon.proxying[1]);
    const DesktopStatus silent{};  // neither daemon answers

    struct Case {
        const char* what;
        std::vector<DesktopStatus> script;
        std::vector<std::size_t> published;  // which passes publish
    };
    // Each pass is judged against the one before it, not against all earlier ones: a, silent, a
    // publishes three times. The first pass publishes even when its status equals a default one.
    const Case cases[] = {
        {"first pass, nothing answering", {silent}, {0}},
        {"equal statuses", {a, a, a}, {0}},
        {"only the expiry", {a, a, expiry, expiry}, {0, 2}},
        {"only the address", {a, address}, {0, 1}},
        {"only the order of two ports", {a, order, order, a}, {0, 1, 3}},
        {"back and forth", {a, silent, a}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        Harness h(c.script);
        h.start();
        ASSERT_TRUE(h.wait_for_script()) << c.what;
        std::vector<std::string> expected_events;
        std::vector<DesktopStatus> expected_trays;
        for (auto i : c.published) {
            expected_events.push_back("status-changed " + emit_status_changed_args(c.script[i]));
            expected_trays.push_back(c.script[i]);
        }
        EXPECT_EQ(h.events(), expected_events) << c.what;
        EXPECT_EQ(h.trays(), expected_trays) << c.what;
        EXPECT_EQ(h.slot(), c.script.back()) << c.what;
    }
}

TEST(StatusWatcher, FailedEmissionStillRefreshesTheTrayAndIsNotRepeated) {
    const DesktopStatus a = status_named("a"), b = status_named("b");
    Harness h({a, a, b, b});
    // Fails only the first emission. The second `a` must not retry it, and `b` then arrives as
    // event 1 and succeeds, leaving two events and two tray refreshes for four passes.
    h.emit_result = [](std::size_t n) -> Result<void> {
        if (n == 0) return fail("no window");
        return {};
    };
    h.start();
    ASSERT_TRUE(h.wait_for_script());
    EXPECT_EQ(h.events(), (std::vector<std::string>{"status-changed " + status_to_json(a),
                                                    "status-changed " + status_to_json(b)}));
    EXPECT_EQ(h.trays(), (std::vector<DesktopStatus>{a, b}));
}

TEST(StatusWatcher, WakeUpDuringTheWaitStartsTheNextPassAtOnce) {
    const DesktopStatus a = status_named("a");
    Harness h({a, a, a});
    h.self_wake = false;
    h.start();
    // Setting `ended` sends no notification of its own; the tray refresh of this first publication
    // wakes the wait.
    ASSERT_TRUE(h.wait_for([](const auto& p) { return p.size() == 1 && p[0].ended != Clock::time_point{}; }));
    std::this_thread::sleep_for(200ms);  // well inside the 3-second wait
    const auto signalled = Clock::now();
    h.signal();
    ASSERT_TRUE(h.wait_for_passes(2));
    // Without the wake-up, pass 1 would start about 2.8 seconds after the signal, so the
    // one-second bound tells the two apart.
    EXPECT_LT(h.passes()[1].started - signalled, 1s);
}

TEST(StatusWatcher, WakeUpsDuringACollectionGiveOneMorePass) {
    const DesktopStatus a = status_named("a");
    Harness h({a, a, a, a});
    h.self_wake = false;
    h.gated_pass = 1;
    h.start();
    // Pass 0, then the 3-second wait; a wake-up ends it and pass 1 hangs in its collection.
    ASSERT_TRUE(h.wait_for([](const auto& p) { return p.size() == 1 && p[0].ended != Clock::time_point{}; }));
    h.signal();
    ASSERT_TRUE(h.wait_for_passes(2));
    // These arrive while pass 1 is held in its collection and must collapse into a single pending
    // wake-up.
    for (int i = 0; i < 5; ++i) h.signal();
    std::this_thread::sleep_for(100ms);
    h.open_gate();
    ASSERT_TRUE(h.wait_for_passes(3));
    ASSERT_TRUE(h.wait_for_passes(4));
    const auto p = h.passes();
    // One extra pass right after the woken one, then the plain 3-second wait.
    EXPECT_LT(p[2].started - p[1].ended, 1s);
    // If the five signals were counted one by one, pass 3 would follow at once and miss this
    // bound.
    EXPECT_GE(p[3].started - p[2].ended, 2900ms);
    EXPECT_LT(p[3].started - p[2].ended, 6s);
}

}  // namespace
}  // namespace orv::app
