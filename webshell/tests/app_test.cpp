// The application's life: building, start-up, the main-thread queue and the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness.hpp"
#include "orvane/testing/support.hpp"
#include "testapp_context.hpp"
#include "webshell/gtk.hpp"
#include "webshell/opener.hpp"

namespace ws = webshell;
using namespace std::chrono_literals;

namespace {

// A plug-in with nothing but a name, to try names on the builder. It keeps its own string because
// name() returns a view of it.
struct Named final : ws::Plugin {
    explicit Named(std::string n) : n_(std::move(n)) {}
    std::string_view name() const override { return n_; }
    bool invoke(ws::PluginCall&) override { return false; }
    std::string n_;
};

// The offending calls themselves report nothing; the error comes out of build(), and its full text
// is compared.
TEST(Builder, RefusesWhatCannotMakeOneApplication) {
    struct Case {
        const char* name;
        std::function<void(ws::Builder&)> make;
        const char* error;
    };
    // The two states differ in type, which shows that the limit is on their number and not on one
    // per type.
    const Case cases[] = {
        {"two managed states",
         [](ws::Builder& b) { b.manage(std::make_shared<int>(1)).manage(std::make_shared<double>(2)); },
         "only one managed state can be handed to the application"},
        {"a plug-in twice",
         [](ws::Builder& b) { b.plugin(ws::opener::plugin()).plugin(ws::opener::plugin()); },
         "the plug-in \"opener\" is registered twice"},
        {"a plug-in under a framework name",
         [](ws::Builder& b) { b.plugin(std::make_unique<Named>("window")); },
         "the plug-in name \"window\" is the framework's own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::Builder b;
        c.make(b);
        auto app = b.build(testapp_context());
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error().full(), c.error);
    }
}

TEST(App, ManagedStateIsTheOneHandedOver) {
    auto state = std::make_shared<std::string>("kept");
    auto app = ws::Builder().manage(state).build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    // Compares addresses: the application must give back the same object, not a copy of it.
    EXPECT_EQ(&app->state<std::string>(), state.get());
    EXPECT_EQ(app->context().config.product_name, "Webshell Test");
}

TEST(App, KeepsItsTrayIconsById) {
    auto app = ws::Builder().build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    // Taken before the icon is added, so finding the icon through it proves that the state is
    // shared rather than copied.
    ws::App copy = *app;  // handles share one application
    auto added = app->trays().add({.id = "main", .tooltip = "Webshell Test"});
    ASSERT_TRUE(added) << added.error().full();
    EXPECT_EQ(copy.trays().find("main"), *added);
    // A second icon under a used id is refused, not put in place of the first.
    EXPECT_FALSE(copy.trays().add({.id = "main", .tooltip = "again"}));
    EXPECT_EQ(copy.trays().find("other"), nullptr);
}

// Order is promised per sender only. Items (0,0), (1,0), (0,1) are a good sequence, while (0,1)
// before (0,0) is not.
TEST(App, PostedWorkRunsOnTheMainThreadInTheOrderSent) {
    auto app = ws::Builder().build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    constexpr int threads = 4, each = 250;
    std::vector<std::pair<int, int>> seen;  // touched on the main thread only
    std::atomic<int> off_main{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                app->post([&, t, i] {
                    if (!app->on_main_thread()) ++off_main;
                    seen.emplace_back(t, i);
                });
        });
    }
    // The main thread does not turn its loop before all senders are done, so post() must queue the
    // work and return; if it waited for the work to run, this join would hang.
    for (auto& s : senders) s.join();
    // All 1000 closures run on this thread while it pumps, so the condition can read seen without
    // a lock.
    ASSERT_TRUE(ws::testing::pump_until([&] { return seen.size() == threads * each; }));
    EXPECT_EQ(off_main, 0);
    std::vector<int> next(threads, 0);
    // next[t] is the number expected next from thread t; it moves on with each item, so a swapped,
    // lost or repeated one shows up.
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST(App, RunEndsWithTheExitCodeAskedForFromAnyThread) {
    std::atomic<bool> setup_ran{false};
    auto app = ws::Builder()
                   .setup([&](ws::App& a) -> orv::Result<void> {
                       setup_ran = true;
                       // The windows exist when the setup hook runs.
                       EXPECT_TRUE(a.window("main"));
                       EXPECT_TRUE(a.window("other"));
                       // The thread outlives the hook, so it holds a handle of its own by value.
                       // The pause lets the hook return first, so that the exit request arrives
                       // from outside while the loop runs.
                       std::thread([a] {
                           std::this_thread::sleep_for(50ms);
                           a.exit(7);
                       }).detach();
                       return {};
                   })
                   .build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    EXPECT_EQ(app->run(), 7);
    EXPECT_TRUE(setup_ran);
    // Once the loop is gone, window requests fail instead of waiting.
    std::optional<orv::Result<void>> late;
    // Asked from another thread, which cannot serve the request itself. If show() waited for the
    // ended loop, the join would hang; when it returns, the join also orders the write to late
    // before the reads below.
    std::thread([&] { late = ws::Window(*app->window("main")).show(); }).join();
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
}

// run() starts the application from inside its running loop: the windows exist, then
// the hook runs; a failing hook still ends the run with 101 and its message.
TEST(App, RunCallsTheSetupHookFromTheRunningLoop) {
    struct Case {
        const char* name;
        bool fail;
        int code;
        const char* err;
    };
    const Case cases[] = {
        {"a hook that succeeds and asks for an exit", false, 7, ""},
        {"a hook that fails", true, 101, "Failed to setup app: no tray\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays -1 if the hook is never called, which fails the depth check below.
        int depth = -1;
        bool windows = false;
        auto app = ws::Builder()
                       .setup([&](ws::App& a) -> orv::Result<void> {
                           // GLib gives 0 outside any dispatch, so a value above 0 means that the
                           // main loop itself called the hook.
                           depth = g_main_depth();
                           windows = a.window("main") && a.window("other");
                           if (c.fail) return orv::fail("no tray");
                           a.exit(7);
                           return {};
                       })
                       .build(testapp_context());
        ASSERT_TRUE(app) << app.error().full();
        ::testing::internal::CaptureStderr();
        int code = app->run();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_GT(depth, 0) << "the hook ran outside the event loop";
        EXPECT_TRUE(windows);
        // In the succeeding case the expected text is empty, which matches any output, so only the
        // failing case tests the message.
        EXPECT_THAT(err, ::testing::HasSubstr(c.err));
    }
}

// Nobody calls exit() here: closing every window, even from within the setup hook, has to end the
// loop by itself, with code 0.
TEST(App, TheLoopEndsWithTheLastWindow) {
    auto app = ws::Builder()
                   .setup([](ws::App& a) -> orv::Result<void> {
                       for (auto& w : a.windows()) (void)w.close();
                       return {};
                   })
                   .build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    EXPECT_EQ(app->run(), 0);
}

// A handle may be the last one wherever it is dropped, but GTK widgets belong to the main thread,
// so the teardown has to travel there.
TEST(App, TheLastHandleMayGoOnAnotherThread) {
    auto toplevels = [] {
        GList* list = gtk_window_list_toplevels();
        auto n = g_list_length(list);
        // Frees the list cells only; the windows in it still belong to GTK.
        g_list_free(list);
        return n;
    };
    // Counted against a baseline, since other tests in this process may have windows open. start()
    // then adds two, "main" and "other".
    auto before = toplevels();
    auto app = ws::Builder().build(testapp_context());
    ASSERT_TRUE(app) << app.error().full();
    ASSERT_TRUE(app->start());
    ASSERT_EQ(toplevels(), before + 2);
    // Moving out of app leaves no working handle on this thread, so the one in gone is the last.
    // The lambda is mutable because a const capture could not be moved from.
    std::thread([handle = std::move(*app)]() mutable { ws::App gone = std::move(handle); }).join();
    // The main thread takes the windows down.
    EXPECT_TRUE(ws::testing::pump_until([&] { return toplevels() == before; }));
}

TEST(App, AFailingSetupHookStopsStartUp) {
    // Run as a separate process to see the real exit code and stderr. The message chains the
    // prefix, the hook's error and its cause, each parted by a colon.
    auto run = ws::testing::run_program({orv::testing::program("webshell_testapp").string(), "--fail-setup"});
    EXPECT_EQ(run.exit_code, 101) << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr("Failed to setup app: the tray is missing: no bus\n"));

    // In process: start() reports it, and no window was shown.
    auto app = ws::Builder()
                   .setup([](ws::App&) -> orv::Result<void> { return orv::fail("no tray"); })
                   .build(testapp_context());
    // Building succeeds, as the hook is not called before start().
    ASSERT_TRUE(app);
    auto started = app->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().full(), "Failed to setup app: no tray");
    // The windows already exist when the hook runs, so a failed start leaves them created but
    // hidden.
    for (const auto& w : app->windows()) EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ws::gtk::native_window(w))));
}

}  // namespace
