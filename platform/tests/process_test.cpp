#include "orvane/platform/process.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "orvane/base/json.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/kvr_standin.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#endif

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using orv::testing::KvrStandin;

NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

ChildCommand kvr(std::vector<std::string> args) {
    return {orv::testing::program("kvr"), std::move(args), environment_snapshot()};
}

Result<ChildOutput> run(Runtime& rt, ChildCommand c) { return block_on(rt, run_captured(std::move(c))); }

#ifdef _WIN32
constexpr std::uint32_t not_found = ERROR_FILE_NOT_FOUND;
constexpr char path_separator = ';';
#else
constexpr std::uint32_t not_found = ENOENT;
constexpr char path_separator = ':';
#endif

// The file name of a program called `name`.
std::string program_file_name(std::string_view name) {
#ifdef _WIN32
    return std::string(name) + ".exe";
#else
    return std::string(name);
#endif
}

// The current folder, for as long as the object lives.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path old_ = std::filesystem::current_path();
};

class ProcessTest : public ::testing::Test {
protected:
    Runtime rt{2, 1};
    KvrStandin standin;
};

TEST_F(ProcessTest, ExitCodesAndBothStreamsComeBackAsWritten) {
    using namespace std::string_literals;
    struct Case {
        std::string hook;
        std::uint32_t code;
        std::string out, err;
    };
    const Case cases[] = {
        {R"({"exit":0})", 0, "", ""},
        {R"({"exit":1,"stderr":"bad\r\n"})", 1, "", "bad\r\n"},
        {R"({"exit":7,"stdout":"o","stderr":"e"})", 7, "o", "e"},
        {R"({"exit":255,"stdout_hex":"00 ff 0a"})", 255, "\0\xff\n"s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        standin.hooks(R"({"probe":)" + c.hook + "}");
        auto r = run(rt, kvr({"probe"}));
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->exit_code, c.code);
        EXPECT_EQ(r->out, c.out);
        EXPECT_EQ(r->err, c.err);
    }
}

// A child that fills both pipes would block for ever if one stream were read only
// after the other.
TEST_F(ProcessTest, LargeOutputOnBothStreamsIsReadWhole) {
    standin.hooks(R"({"big":{"exit":0,"stdout":"0123456789abcdef","stderr":"fedcba9876543210","repeat":262144}})");
    auto r = run(rt, kvr({"big"}));
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_EQ(r->out.size(), 16u * 262144);
    ASSERT_EQ(r->err.size(), 16u * 262144);
    EXPECT_EQ(r->out.substr(r->out.size() - 16), "0123456789abcdef");
    EXPECT_EQ(r->err.substr(0, 16), "fedcba9876543210");
}

TEST_F(ProcessTest, ArgumentsArriveAsTheSameWords) {
    const std::vector<std::string> words = {
        "plain", "", "two words", "tab\there", "q\"uote", "\"", "back\\slash", "trail\\", "trail space\\",
        "\\\\\"", "J\xC3\xB6rg \xE2\x82\xAC", "--flag=a b",
    };
    auto r = run(rt, kvr(words));
    ASSERT_TRUE(r) << r.error().full();
    std::string expected;
    json::Writer w(expected);
    w.begin_array();
    for (const auto& word : words) w.string(word);
    w.end_array();
    EXPECT_EQ(standin.calls(), std::vector<std::string>{expected});
}

// A word holding a NUL would reach the child cut, and the words after it lost: such a
// run fails before anything is started, in both runners.
TEST_F(ProcessTest, AWordHoldingANulStartsNothing) {
    using namespace std::string_literals;
    standin.hooks(R"({"*":{"exit":0}})");
    const std::string refused = "argument 5 holds a NUL character (U+0000), which no command line can carry";
    const std::vector<std::string> words = {"beta",   "config", "set", "--stack-domain", "a\0b"s,
                                            "--log-level", "debug"};
    auto r = run(rt, kvr(words));
    ASSERT_FALSE(r) << "the child ran: " << r->out;
    EXPECT_EQ(r.error().full(), refused);
    auto lone = run(rt, kvr({"\0"s}));
    ASSERT_FALSE(lone);
    EXPECT_EQ(lone.error().full(), "argument 1 holds a NUL character (U+0000), which no command line can carry");
    EXPECT_TRUE(standin.calls().empty());

    auto detached = spawn_detached(orv::testing::program("kvr"), words);
    ASSERT_FALSE(detached) << "started process " << *detached;
    EXPECT_EQ(detached.error().full(), refused);
    // A detached child records its words when it gets round to it; one started after
    // the refused one and seen in the log shows that the refused one never ran.
    ASSERT_TRUE(spawn_detached(orv::testing::program("kvr"), {"marker"}));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (standin.calls().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(standin.calls(), std::vector<std::string>{R"(["marker"])"});
}

TEST_F(ProcessTest, TheChildGetsTheGivenEnvironmentAndTheNullDeviceAsInput) {
    standin.hooks(R"({"env":{"exit":0,"print_env":"ORVANE_PROBE","read_stdin":true}})");
    auto with = kvr({"env"});
    with.environment[native("ORVANE_PROBE")] = native("yes");
    auto r = run(rt, with);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->out, "ORVANE_PROBE=yes\nstdin: 0 bytes\n");

    auto without = kvr({"env"});
    auto r2 = run(rt, without);
    ASSERT_TRUE(r2) << r2.error().full();
    EXPECT_EQ(r2->out, "ORVANE_PROBE is not set\nstdin: 0 bytes\n");
}

TEST_F(ProcessTest, AProgramThatCannotStartFailsWithTheSystemsText) {
    const auto missing = standin.dir().path() / "no-such-program";
    auto r = run(rt, {missing, {}, environment_snapshot()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), system_error_text(not_found));
    EXPECT_FALSE(system_error_text(not_found).empty());

    // A folder is no program either.
    auto folder = run(rt, {standin.dir().path(), {}, environment_snapshot()});
    EXPECT_FALSE(folder);
}

TEST_F(ProcessTest, ABareNameIsFoundThroughThePathSearch) {
    const std::string name = program_file_name("orvane-search-probe");
    const auto folder = standin.dir().path() / "search";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(orv::testing::program("kvr"), folder / name);
    const auto old_path = env_var("PATH");
    orv::testing::ScopedEnv path("PATH", orv::testing::utf8_of(folder) + path_separator +
                                             (old_path ? orv::testing::utf8_of(PlatformPath(*old_path)) : ""));
    standin.hooks(R"({"found":{"exit":5,"stdout":"searched"}})");
    auto r = run(rt, {PlatformPath(name), {"found"}, environment_snapshot()});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->exit_code, 5u);
    EXPECT_EQ(r->out, "searched");
}

TEST_F(ProcessTest, ABareNameIsNotLookedUpInTheCurrentFolder) {
    const std::string name = program_file_name("orvane-cwd-probe");
    std::filesystem::copy_file(orv::testing::program("kvr"), standin.dir().path() / name);
    auto r = [&] {
        InFolder current(standin.dir().path());
        return run(rt, {PlatformPath(name), {}, environment_snapshot()});
    }();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), system_error_text(not_found));
    EXPECT_TRUE(standin.calls().empty());
}

// A bare name runs from the first absolute folder of the child's PATH that holds a
// program of that name. Empty and relative entries name the current folder or one below
// it, where anyone may leave a program: they are passed over, as is a folder of that
// name or a file that may not be run.
TEST_F(ProcessTest, ABareNameRunsFromTheFirstAbsoluteFolderOfThePathThatHoldsIt) {
    namespace fs = std::filesystem;
    using orv::testing::utf8_of;
    const std::string name = program_file_name("orvane-path-probe");
    const fs::path root = standin.dir().path() / "search";
    for (const char* folder : {"", "rel", "rel/bin", "first", "second"}) {
        fs::create_directories(root / folder);
        fs::copy_file(orv::testing::program("kvr"), root / folder / name);
    }
    fs::create_directories(root / "empty");
    fs::create_directories(root / "folder" / name);
#ifndef _WIN32
    fs::create_directories(root / "plain");
    fs::copy_file(orv::testing::program("kvr"), root / "plain" / name);
    fs::permissions(root / "plain" / name, fs::perms::owner_read | fs::perms::owner_write);
#endif
    const auto in = [&](const char* folder) { return utf8_of(root / folder); };
    standin.hooks(R"({"which":{"exit":0,"print_exe":true},"detached":{"exit":0}})");
    // The path of the program that the run of the bare name started.
    const auto run_bare = [&](EnvironmentMap env) -> Result<fs::path> {
        auto r = run(rt, {PlatformPath(name), {"which"}, std::move(env)});
        if (!r) return std::unexpected(r.error());
        const std::string& out = r->out;
        if (!out.starts_with("exe: ") || !out.ends_with("\n")) return fail("unexpected output: " + out);
        auto ran = Utf8Path::from_utf8(out.substr(5, out.size() - 6));
        if (!ran) return fail("unexpected output: " + out);
        return ran->native();
    };

    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> path;  // nullopt: no PATH at all
        const char* runs;                              // the folder under `root`; null: not found
    };
    const Case cases[] = {
        {"only empty entries", std::vector<std::string>{"", ""}, nullptr},
        {"empty entries, then a folder without it", std::vector{std::string(), std::string(), in("empty")}, nullptr},
        {"the current folder as .", std::vector<std::string>{"."}, nullptr},
        {"folders below the current one", std::vector<std::string>{"rel/bin", "rel"}, nullptr},
        {"a folder of that name", std::vector{in("folder")}, nullptr},
        {"no PATH", std::nullopt, nullptr},
        {"an empty PATH", std::vector<std::string>{}, nullptr},
        {"an absolute folder", std::vector{in("first")}, "first"},
        {"an absolute folder with a separator at its end", std::vector{in("first") + "/"}, "first"},
        {"after the entries passed over",
         std::vector{std::string(), std::string("."), std::string("rel"), std::string("rel/bin"), in("folder"),
                     in("second")},
         "second"},
        {"the first of two", std::vector{in("first"), in("second")}, "first"},
        {"the first of two, the other way round", std::vector{in("second"), in("first")}, "second"},
#ifdef _WIN32
        {"a folder in quotes", std::vector{"\"" + in("second") + "\""}, "second"},
#else
        {"a file that may not be run", std::vector{in("plain")}, nullptr},
        {"after a file that may not be run", std::vector{in("plain"), in("second")}, "second"},
#endif
    };
    InFolder current(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> value;
        if (c.path) {
            value.emplace();
            for (const auto& entry : *c.path) {
                if (&entry != &c.path->front()) *value += path_separator;
                *value += entry;
            }
        }
        // Ours as well as the child's, so that a search of our own PATH is caught too.
        orv::testing::ScopedEnv path("PATH", value);
        const std::size_t calls_before = standin.calls().size();
        auto ran = run_bare(environment_snapshot());
        if (!c.runs) {
            ASSERT_FALSE(ran) << "ran " << utf8_of(*ran);
            EXPECT_EQ(ran.error().full(), system_error_text(not_found));
            // A detached program gets our environment, and is looked up in our PATH.
            auto detached = spawn_detached(PlatformPath(name), {"which"});
            ASSERT_FALSE(detached) << "started process " << *detached;
            EXPECT_EQ(detached.error().full(), system_error_text(not_found));
            EXPECT_EQ(standin.calls().size(), calls_before);
        } else {
            ASSERT_TRUE(ran) << ran.error().full();
            EXPECT_TRUE(fs::equivalent(*ran, root / c.runs / name)) << utf8_of(*ran);
        }
    }

    // The child's PATH is the one searched, not ours.
    orv::testing::ScopedEnv none("PATH", std::nullopt);
    auto env = environment_snapshot();
    env[native("PATH")] = (root / "first").native();
    orv::testing::ScopedEnv ours("PATH", in("second"));
    auto ran = run_bare(env);
    ASSERT_TRUE(ran) << ran.error().full();
    EXPECT_TRUE(fs::equivalent(*ran, root / "first" / name)) << utf8_of(*ran);

    // A detached program is found in an absolute folder of our PATH as well; it records
    // its words when it gets round to it.
    ASSERT_TRUE(spawn_detached(PlatformPath(name), {"detached"}));
    const auto recorded = [&] {
        const auto calls = standin.calls();
        return !calls.empty() && calls.back() == R"(["detached"])";
    };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!recorded() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(recorded());
}

// With a single worker thread, a timer keeps ticking while a child runs: the wait for
// the child holds no thread.
TEST(ProcessWait, HoldsNoWorkerThread) {
    KvrStandin standin;
    standin.hooks(R"({"slow":{"exit":0,"delay_ms":600}})");
    Runtime one{1, 1};
    std::atomic<int> ticks{0};
    auto ticker = [&]() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor);
        for (int i = 0; i < 100; ++i) {
            t.expires_after(20ms);
            co_await t.async_wait(asio::use_awaitable);
            ++ticks;
        }
    };
    auto child = [&]() -> asio::awaitable<int> {
        auto command = kvr({"slow"});
        auto r = co_await run_captured(std::move(command));
        const int seen = ticks.load();
        EXPECT_TRUE(r) << r.error().full();
        co_return seen;
    };
    using namespace asio::experimental::awaitable_operators;
    auto both = [&]() -> asio::awaitable<int> {
        auto r = co_await (child() || ticker());
        co_return r.index() == 0 ? std::get<0>(r) : -1;
    };
    EXPECT_GE(block_on(one, both()), 10);
}

#ifndef _WIN32
ChildCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, environment_snapshot()}; }

// The pipes may close long before the child ends: its exit is still waited for, and its
// own exit code comes back.
TEST(ProcessWait, AChildThatClosesItsStreamsEarlyIsWaitedFor) {
    Runtime rt{2, 1};
    const auto started = std::chrono::steady_clock::now();
    auto r = block_on(rt, run_captured(shell("echo out; exec >&- 2>&-; sleep 0.3; exit 5")));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->exit_code, 5u);
    EXPECT_EQ(r->out, "out\n");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

// This process's children, running or ended and not yet reaped.
std::set<pid_t> children() {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid()) found.insert(std::stoi(entry.path().filename()));
    }
    return found;
}

// A run given up while the child still writes, or after its pipes have closed, leaves
// no child behind: each is reaped once it ends.
TEST(ProcessWait, AGivenUpRunLeavesNoChildBehind) {
    using namespace asio::experimental::awaitable_operators;
    Runtime rt{2, 1};
    // Children of earlier tests (detached ones) are not this test's business.
    const std::set<pid_t> before = children();
    for (const char* script : {"sleep 0.3", "exec >&- 2>&-; sleep 0.3"}) {
        SCOPED_TRACE(script);
        auto given_up = [&]() -> asio::awaitable<bool> {
            asio::steady_timer limit(co_await asio::this_coro::executor, 50ms);
            auto command = shell(script);
            auto r = co_await (run_captured(std::move(command)) || limit.async_wait(asio::use_awaitable));
            co_return r.index() == 1;
        };
        EXPECT_TRUE(block_on(rt, given_up()));
        const auto left = [&] {
            std::set<pid_t> now = children();
            for (pid_t p : before) now.erase(p);
            return now;
        };
        EXPECT_FALSE(left().empty()) << "the child should still be running";
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!left().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(left().empty());
    }
}
#endif

TEST_F(ProcessTest, RunsSideBySideKeepTheirOwnOutput) {
    standin.hooks(R"({"a":{"exit":0,"stdout":"A","delay_ms":200},"b":{"exit":3,"stderr":"B","delay_ms":100}})");
    auto many = [&]() -> asio::awaitable<std::vector<ChildOutput>> {
        using namespace asio::experimental::awaitable_operators;
        auto unwrap = [](Result<ChildOutput> r) { return r ? *r : ChildOutput{999, {}, r.error().full()}; };
        auto a1 = kvr({"a"}), b1 = kvr({"b"}), a2 = kvr({"a"}), b2 = kvr({"b"});
        auto [r1, r2, r3, r4] = co_await (run_captured(std::move(a1)) && run_captured(std::move(b1)) &&
                                          run_captured(std::move(a2)) && run_captured(std::move(b2)));
        co_return std::vector<ChildOutput>{unwrap(r1), unwrap(r2), unwrap(r3), unwrap(r4)};
    };
    const auto outputs = block_on(rt, many());
    ASSERT_EQ(outputs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outputs[i].exit_code, i % 2 ? 3u : 0u);
        EXPECT_EQ(outputs[i].out, i % 2 ? "" : "A");
        EXPECT_EQ(outputs[i].err, i % 2 ? "B" : "");
    }
}

TEST(WindowsCommandLine, QuotesByTheRunTimesRules) {
    struct Case {
        std::wstring arg, quoted;
    };
    const Case cases[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"a\"b", L"a\\\"b"},
        {L"a\\b", L"a\\b"},
        {L"a\\\"b", L"a\\\\\\\"b"},
        {L"end\\", L"end\\"},
        {L"sp end\\", L"\"sp end\\\\\""},
        {L"tab\t", L"\"tab\t\""},
    };
    for (const auto& c : cases) {
        const std::wstring args[] = {c.arg};
        EXPECT_EQ(windows_command_line(L"C:\\p q\\kvr.exe", args), L"\"C:\\p q\\kvr.exe\" " + c.quoted);
    }
}

}  // namespace
}  // namespace orv::platform
