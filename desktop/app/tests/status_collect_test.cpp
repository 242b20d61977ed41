// The status collector against stand-in daemons on real pipes (sockets on Linux).

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/watcher.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/platform/host.hpp"
#include "orvane/testing/standin.hpp"
#include "status_fixture.hpp"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::testing::StandinDaemon;

// A text that does not parse marks the test as failed but does not end it: the default DateTime is
// returned, so a later comparison may fail as well.
DateTime at(std::string_view text) {
    auto t = parse_date_time(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(DateTime{});
}

// One user's pair of daemons: both serve under one pipe prefix of the test's own.
struct Daemons {
    struct Setup {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> files;
    };

    // nullopt: that daemon is not running.
    Daemons(std::optional<Setup> credential, std::optional<Setup> proxy)
        : prefix(prefix_for_test()), state(fixture::paths_with_pipe_prefix(prefix)) {
        // The bare name is the constructor's parameter here, which hides the member; the member is
        // reached through this->.
        if (credential)
            this->credential = std::make_unique<StandinDaemon>("credentiald", credential->options, credential->files,
                                                               prefix + "\\credentiald");
        if (proxy)
            this->proxy = std::make_unique<StandinDaemon>("proxyd", proxy->options, proxy->files, prefix + "\\proxyd");
    }

    // Takes a unique pipe name made for "x", cuts its last two characters and puts the desktop's
    // own part in their place. The cut counts on the name ending in one separator and that one
    // letter, so a longer argument would need a longer cut.
    static std::string prefix_for_test() {
        const std::string name = orv::testing::unique_pipe_name("x");
        return name.substr(0, name.size() - 2) + "\\orvane_desktop";
    }

    // The order of the members matters: they are initialised as declared, and state is built from
    // prefix. The daemons come last, so they are destroyed before the state that points at their
    // pipes.
    std::string prefix;
    AppState state;
    std::unique_ptr<StandinDaemon> credential, proxy;
};

// Descending by port and by label, so that any sorting would show.
const std::string two_ports = R"([{"port":8000,"label":"web"},{"port":2222,"label":"ssh"}])";
// The offset is part of the test: 03:04:05.5 at +01:00 is 02:04:05.5 in UTC, which is the expiry
// that the expected statuses below carry.
const std::string logged_in =
    R"({"token_expires_at":"2099-01-02T03:04:05.5+01:00","existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}})";
const std::string logged_out_with_tenancy =
    R"({"token_expires_at":null,"existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}})";
const std::string long_expired = R"({"token_expires_at":"2001-01-01T00:00:00Z","existing_tenancy":null})";

// The expected device is read from the machine that runs the test, so no name or address is fixed
// here. A host name that cannot be read counts as the empty text.
DeviceInfo this_device() {
    return {platform::host_name().value_or(""), platform::local_ip_address()};
}

DaemonState daemons(bool credential, bool proxy, std::vector<ProxyPort> ports = {}) {
    return {credential, proxy, std::move(ports)};
}

const UserStatus unknown_user{};

// Each row pairs the behaviour of two daemons with the status it must give and the time it may
// take. A daemon that is silent, late, busy or talks nonsense must look the same as one that is
// not running, and must not spoil the other's answer.
TEST(CollectStatus, EachDaemonAnswersWithinItsOwnLimit) {
    struct Case {
        std::string what;
        std::optional<Daemons::Setup> credential, proxy;
        DaemonState daemon;
        UserStatus user;
        // Bounds on one collection. One late daemon costs at least 1.9 s and two hanging ones at
        // least 3.9 s, so the waits add up: the daemons are asked in turn, each with a limit of
        // its own.
        Clock::duration at_least, at_most;
    };
    // In the order of two_ports, 8000 before 2222. The comparison is on JSON text, so a list that
    // had been sorted on the way would not match.
    const std::vector<ProxyPort> ports{{"web", 8000}, {"ssh", 2222}};
    const UserStatus acme_in{LoginState::loggedIn, "acme", "acme.example", at("2099-01-02T02:04:05.500Z")};
    const Case cases[] = {
        {"neither daemon running", {}, {}, daemons(false, false), unknown_user, 0s, 1500ms},
        {"only the proxy daemon", {}, Daemons::Setup{{}, {{"proxy.json", two_ports}}},
         daemons(false, true, ports), unknown_user, 0s, 1500ms},
        {"both answering", Daemons::Setup{{}, {{"credential.json", logged_in}}},
         Daemons::Setup{{}, {{"proxy.json", two_ports}}}, daemons(true, true, ports), acme_in, 0s, 1500ms},
        {"logged out, tenancy kept", Daemons::Setup{{}, {{"credential.json", logged_out_with_tenancy}}},
         Daemons::Setup{{}, {{"proxy.json", "[]"}}}, daemons(true, true),
         {LoginState::loggedOut, "acme", "acme.example", {}}, 0s, 1500ms},
        {"expired long ago", Daemons::Setup{{}, {{"credential.json", long_expired}}}, {}, daemons(true, false),
         {LoginState::expired, {}, {}, at("2001-01-01T00:00:00Z")}, 0s, 1500ms},
        {"credential daemon answers too late, proxy still asked",
         Daemons::Setup{{"--delay-ms", "2600"}, {{"credential.json", logged_in}}},
         Daemons::Setup{{}, {{"proxy.json", two_ports}}}, daemons(false, true, ports), unknown_user, 1900ms, 4000ms},
        {"both hanging", Daemons::Setup{{"--no-reply"}, {}}, Daemons::Setup{{"--no-reply"}, {}},
         daemons(false, false), unknown_user, 3900ms, 6500ms},
        {"credential pipe busy for good, proxy hanging", Daemons::Setup{{"--busy"}, {}},
         Daemons::Setup{{"--no-reply"}, {}}, daemons(false, false), unknown_user, 3900ms, 6500ms},
        {"answer of the wrong kind", Daemons::Setup{{"--wrong-variant"}, {}}, Daemons::Setup{{}, {}},
         daemons(false, true, {{"Stand-in web proxy", 8000}}), unknown_user, 0s, 1500ms},
        {"proxy answers garbage, credential hangs up",
         Daemons::Setup{{"--close-without-reply"}, {}}, Daemons::Setup{{"--reply", "{\"DaemonStatusResp\":7}"}, {}},
         daemons(false, false), unknown_user, 0s, 1500ms},
    };

    // Every case runs at the same time, so the slow ones overlap.
    std::vector<std::unique_ptr<Daemons>> setups;
    // The pointers keep each Daemons at one address while the vector grows; the coroutines below
    // hold references to the states inside.
    for (const auto& c : cases) setups.push_back(std::make_unique<Daemons>(c.credential, c.proxy));
    // Declared after setups and so destroyed before them, while the states its coroutines refer to
    // still exist.
    Runtime rt(4, 1);
    struct Outcome {
        DesktopStatus status;
        Clock::duration took;
    };
    std::vector<std::future<Outcome>> running;
    for (auto& s : setups) {
        // The capture binds to the AppState itself and not to the loop variable, so it stays valid
        // after this turn of the loop.
        running.push_back(rt.spawn(
            [&state = s->state]() -> asio::awaitable<Outcome> {
                // The clock starts inside the coroutine, so time spent waiting for a free thread
                // before the start is not counted against the daemon limits.
                const auto start = Clock::now();
                DesktopStatus status = co_await collect_status(state);
                co_return Outcome{std::move(status), Clock::now() - start};
            },
            asio::use_future));
    }
    const DeviceInfo device = this_device();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Results are taken in table order, whichever case ends first. Waiting here does not
        // distort the times, since each coroutine measured its own.
        const Outcome got = running[i].get();
        EXPECT_EQ(status_to_json(got.status), status_to_json(DesktopStatus{c.daemon, c.user, device})) << c.what;
        EXPECT_GE(got.took, c.at_least) << c.what;
        EXPECT_LE(got.took, c.at_most) << c.what;
    }
}

#ifndef _WIN32
// Counts the descriptors of this process whose link in /proc reads "socket:...". One that vanishes
// during the scan gives an error and an empty path, and is not counted. Sockets of the whole
// process are included, so only the difference between two counts means anything.
std::size_t open_sockets() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:")) ++n;
    }
    return n;
}

// A request can be given up in two ways, by its own limit or by a caller who cancels. Both must
// bring the number of open sockets back to where it was.
TEST(CollectStatus, AbandonedRequestsCloseTheirConnections) {
    Daemons d(Daemons::Setup{{"--no-reply"}, {}}, std::nullopt);
    Runtime rt(2, 1);
    const std::size_t before = open_sockets();

    // The limit abandons the hanging request.
    const DesktopStatus status = block_on(rt, collect_status(d.state));
    EXPECT_FALSE(status.daemon.credentialDaemonRunning);
    EXPECT_EQ(open_sockets(), before);

    // The caller abandons the collection while the request hangs.
    auto strand = asio::make_strand(rt.executor());
    asio::cancellation_signal stop;
    auto abandoned = asio::co_spawn(strand, collect_status(d.state),
                                    asio::bind_cancellation_slot(stop.slot(), asio::use_future));
    // Time enough to connect, yet far below the limit of about two seconds, after which the
    // connection would be closed anyway and the next check would fail.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(open_sockets(), before + 1) << "the request should be under way";
    const auto cancelled_at = Clock::now();
    // A cancellation signal is not thread-safe, so it is emitted on the strand that runs the
    // collection and not from the test's thread.
    asio::post(strand, [&] { stop.emit(asio::cancellation_type::terminal); });
    EXPECT_THROW(abandoned.get(), std::system_error);
    // Shows that the cancellation ended the request, and not its limit: 300 ms into a wait of at
    // least 1.9 s, the limit alone would have taken another 1.6 s.
    EXPECT_LT(Clock::now() - cancelled_at, 1s);
    EXPECT_EQ(open_sockets(), before);
}
#endif

TEST(GetStatus, ReturnsAFreshCollectionAndLeavesTheWatcherAlone) {
    Daemons d(Daemons::Setup{{}, {{"credential.json", logged_in}}}, Daemons::Setup{{}, {{"proxy.json", two_ports}}});
    Runtime rt(2, 1);
    CommandContext ctx{d.state, rt};
    const CommandResult first = block_on(rt, get_status(ctx));
    const CommandResult second = block_on(rt, get_status(ctx));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, second);
    EXPECT_EQ(*first, status_to_json(block_on(rt, collect_status(d.state))));

    // Nothing changed after an action: a new login shows at once in the next call.
    std::ofstream(d.credential->state_dir() / "credential.json", std::ios::trunc) << long_expired;
    const CommandResult third = block_on(rt, get_status(ctx));
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->find(R"("state":"expired")"), std::string::npos) << *third;

    // The watcher's slot was never written and the watcher never woken.
    EXPECT_EQ(d.state.last_status.exchange(DesktopStatus{}), std::nullopt);
    using namespace asio::experimental::awaitable_operators;
    // The closure is a temporary that the coroutine reads its captures through. It lasts until the
    // end of the full expression, and block_on has returned by then.
    auto woken = block_on(rt, [&]() -> asio::awaitable<bool> {
        asio::steady_timer t(co_await asio::this_coro::executor, 100ms);
        // The first of the two to finish cancels the other, and the index tells which it was: 0
        // for a wake-up, 1 for the timer. A quiet notifier therefore gives false after 100 ms.
        auto r = co_await (d.state.notify.wait() || t.async_wait(asio::use_awaitable));
        co_return r.index() == 0;
    }());
    EXPECT_FALSE(woken);
}

TEST(WatchStatus, PublishesWhatTheRealDaemonsSay) {
    Daemons d(Daemons::Setup{{}, {{"credential.json", logged_in}}}, Daemons::Setup{{}, {{"proxy.json", two_ports}}});
    Runtime rt(2, 1);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<LoginState> trays;
    // Both outlets are called on the runtime's threads while the test reads the same vectors,
    // hence the mutex in each. Only the tray outlet signals, because wait_trays counts tray
    // refreshes.
    StatusOutlets outlets{
        .emit = [&](std::string_view event, const std::string& payload) -> Result<void> {
            std::lock_guard g(m);
            events.push_back(std::string(event) + " " + payload);
            return {};
        },
        .refresh_tray_menu = [&](const DesktopStatus& s) {
            std::lock_guard g(m);
            trays.push_back(s.user.state);
            cv.notify_all();
        },
    };
    auto strand = asio::make_strand(rt.executor());
    asio::cancellation_signal stop;
    // Set by the completion handler however the watcher ends; its exception and result are
    // ignored, since a cancelled watcher may well end with an error.
    std::promise<void> finished;
    asio::co_spawn(strand, watch_status(d.state, outlets),
                   asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr, Result<void>) { finished.set_value(); }));
    // True once at least n refreshes have been seen, at once if they came before the call. After
    // 10 s it gives false, so a silent watcher fails the test instead of hanging it.
    auto wait_trays = [&](std::size_t n) {
        std::unique_lock g(m);
        return cv.wait_for(g, 10s, [&] { return trays.size() >= n; });
    };

    // The login must be published before the file is changed. Otherwise the first collection could
    // already find the logout, and there would be one change to report instead of two.
    ASSERT_TRUE(wait_trays(1));
    // A logout, then the wake-up that every action gives.
    std::ofstream(d.credential->state_dir() / "credential.json", std::ios::trunc) << logged_out_with_tenancy;
    d.state.notify.notify();
    ASSERT_TRUE(wait_trays(2));
    asio::post(strand, [&] { stop.emit(asio::cancellation_type::terminal); });
    // The outlets write to locals of this test, so the watcher has to be over before the final
    // comparison and before those locals go.
    finished.get_future().wait();

    const DeviceInfo device = this_device();
    const std::vector<ProxyPort> ports{{"web", 8000}, {"ssh", 2222}};
    const DesktopStatus in{daemons(true, true, ports),
                           {LoginState::loggedIn, "acme", "acme.example", at("2099-01-02T02:04:05.5Z")}, device};
    const DesktopStatus out{daemons(true, true, ports), {LoginState::loggedOut, "acme", "acme.example", {}}, device};
    std::lock_guard g(m);
    // The whole lists are compared, so a status published twice would fail here just as a missing
    // one would.
    EXPECT_EQ(events, (std::vector<std::string>{"status-changed " + status_to_json(in),
                                                "status-changed " + status_to_json(out)}));
    EXPECT_EQ(trays, (std::vector<LoginState>{LoginState::loggedIn, LoginState::loggedOut}));
}

// The instant is passed in, which makes the border exact: a login still holds when its expiry
// equals now and is expired one nanosecond before.
TEST(UserStatusFrom, LoginStateAgainstNow) {
    const DateTime now{1'700'000'000, 0};
    const desktop::Tenancy acme{"acme", "acme.example"};
    struct Case {
        const char* what;
        std::optional<desktop::CredentialStatus> reported;
        UserStatus expected;
    };
    // No report gives unknown, while a report without an expiry gives loggedOut. One nanosecond
    // before 1'700'000'000 s has to borrow from the seconds: 1'699'999'999 s and 999'999'999 ns.
    // The tenancy is carried over whatever the state.
    const Case cases[] = {
        {"no report", std::nullopt, {LoginState::unknown, {}, {}, {}}},
        {"nothing known", desktop::CredentialStatus{}, {LoginState::loggedOut, {}, {}, {}}},
        {"logged out, tenancy kept", desktop::CredentialStatus{{}, acme},
         {LoginState::loggedOut, "acme", "acme.example", {}}},
        {"expiry exactly now", desktop::CredentialStatus{now, acme},
         {LoginState::loggedIn, "acme", "acme.example", now}},
        {"one nanosecond earlier", desktop::CredentialStatus{DateTime{1'699'999'999, 999'999'999}, acme},
         {LoginState::expired, "acme", "acme.example", DateTime{1'699'999'999, 999'999'999}}},
        {"one nanosecond later", desktop::CredentialStatus{DateTime{1'700'000'000, 1}, {}},
         {LoginState::loggedIn, {}, {}, DateTime{1'700'000'000, 1}}},
        {"a day ago, no tenancy", desktop::CredentialStatus{DateTime{1'700'000'000 - 86'400, 0}, {}},
         {LoginState::expired, {}, {}, DateTime{1'700'000'000 - 86'400, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(user_status_from(c.reported, now), c.expected) << c.what;

    // Against the clock itself.
    const DateTime clock = now_utc();
    // Without a second argument the current time decides. An hour either way leaves room for the
    // clock moving on between the two readings.
    EXPECT_EQ(user_status_from(desktop::CredentialStatus{DateTime{clock.seconds + 3600, 0}, {}}).state,
              LoginState::loggedIn);
    EXPECT_EQ(user_status_from(desktop::CredentialStatus{DateTime{clock.seconds - 3600, 0}, {}}).state,
              LoginState::expired);
}

}  // namespace
}  // namespace orv::app
