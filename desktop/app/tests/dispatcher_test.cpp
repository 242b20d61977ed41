#include "orvane/app/dispatcher.hpp"
#include "orvane/app/command_table.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/window_commands.hpp"

#include <fstream>
#include <future>
#include <map>

#include "app_fixture.hpp"
#include "orvane/desktop/config.hpp"
#include "shell_recorder.hpp"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using testing::RecordingShell;
using testing::RecordingWindow;

// Text that does not parse is recorded as a failure and replaced by a default value, so the test
// goes on without reading an empty result.
CommandArgs args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return json::canonical(v ? *v : json::Value{});
}

// Calls through the dispatcher as the page's bridge makes them, against the stand-in kvr.
class Dispatch : public testing::AppFixture {
protected:
    // Built anew for each call, so a test that puts another shell into `shell` sees it used from
    // the next call on.
    DispatchContext dispatch_ctx() { return DispatchContext{*state, rt, shell}; }

    // Dispatches and waits for the one answer; nullopt when the dispatcher did not take the call.
    std::optional<CommandResult> call(std::string_view command, std::string_view args,
                                      const CallingWindow& window = RecordingWindow()) {
        auto all = answers(command, args, window);
        if (!all) return std::nullopt;
        // Any count other than one becomes an error text such as "2 answers", which then shows up
        // in the caller's failed comparison.
        if (all->size() != 1) return CommandResult(std::unexpected(std::to_string(all->size()) + " answers"));
        return std::move(all->front());
    }

    // Every answer that one call gets, collected until the dispatcher has let go of the
    // answer callback, after which no further answer can come; nullopt when not taken.
    std::optional<std::vector<CommandResult>> answers(std::string_view command, std::string_view args,
                                                      const CallingWindow& window) {
        // Shared by the waiting test and the callback, so it stays alive even if the wait below
        // gives up while the callback is still held.
        struct Answers {
            std::mutex m;
            std::vector<CommandResult> got;
            std::promise<void> released;
        };
        // The callback's copies share one Release. Its destructor runs when the last of them goes,
        // and fulfils the promise that the test waits on.
        struct Release {
            std::shared_ptr<Answers> answers;
            ~Release() { answers->released.set_value(); }
        };
        auto answers = std::make_shared<Answers>();
        auto released = answers->released.get_future();
        auto release = std::make_shared<Release>(answers);
        auto answer = [answers, release](CommandResult r) {
            std::lock_guard lock(answers->m);
            answers->got.push_back(std::move(r));
        };
        // Drops the local reference, leaving only the one inside the callback. If it stayed, the
        // promise could not be fulfilled during the wait and each call would run into the 30
        // second limit.
        release.reset();
        // The callback is moved in for the same reason: a copy left in `answer` would keep Release
        // alive past the call.
        bool taken = dispatch_command(dispatch_ctx(), command, args_of(args), window, std::move(answer));
        // Waits before looking at `taken`, so a dispatcher that declines a call but keeps its
        // callback is noticed too.
        if (released.wait_for(30s) != std::future_status::ready)
            return std::vector{CommandResult(std::unexpected("the answer callback is still held"))};
        if (!taken) return std::nullopt;
        std::lock_guard lock(answers->m);
        return answers->got;
    }

    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
};

// What is new in `all` since it held `before` items.
template <class T>
std::vector<T> since(const std::vector<T>& all, std::size_t before) {
    // The start is clamped to the size: with 5 items and `before` at 3 the last two are returned,
    // and with `before` at 9 none, instead of an iterator past the end.
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
}

// What one row of the table is sent, what it answers, and what it does.
struct RowCase {
    // The effect lists default to empty and are compared for each row, so a row that names no
    // effect also checks that none took place.
    std::string_view args;
    std::string answer;
    std::vector<std::string> runs = {};              // the stand-in tool's runs
    std::vector<std::filesystem::path> opened = {};  // what the shell opened
    std::vector<bool> skips = {};                    // the calling window's taskbar changes
};

TEST_F(Dispatch, EveryRowIsTakenAndAnsweredOnceByItsOwnBody) {
    // No row changes what another answers, whatever the table's order: the daemons are
    // not started, and what is saved or switched on is already so.
    standin.hooks(R"({"start":{"exit":0},"stop":{"exit":0}})");
    standin.dir().write("state/autostart", "enabled");
    // Holds the same stack domain and log level that the save_settings case sends, so get_settings
    // answers alike whether it runs before or after the save.
    standin.dir().write("home/AppData/Local/OrvaneDesktop/Config/Settings.json",
                        R"({"tenant":{"stack_domain":"s.example"},"proxy":{"http_port":8123},"log_level":"debug"})");
    const std::filesystem::path logs = state->paths.logs_dir.native();
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "proxy-daemon.log", std::ios::binary) << "2026-01-01T10:00:00.000Z INFO proxy line\n";

    // Collected directly, without the dispatcher, while no daemon runs. The hooks above keep it
    // so, and the text stays valid until the get_status row is reached.
    const std::string status = status_to_json(block_on(rt, collect_status(*state)));
    const std::string autostart = R"({"enabled":true,"description":"enabled"})";
    const std::map<std::string_view, RowCase> cases = {
        {"get_status", {"{}", status}},
        {"start_daemon", {"{}", "null", {R"(["start"])"}}},
        {"stop_daemon", {"{}", "null", {R"(["stop"])"}}},
        {"restart_daemon", {"{}", "null", {R"(["stop"])", R"(["start"])"}}},
        {"login", {"{}", "null", {R"(["login"])"}}},
        {"logout", {"{}", "null", {R"(["logout"])"}}},
        {"get_settings", {"{}", R"({"loginClientId":null,"stackDomain":"s.example","defaultStackDomain":")" +
                                    std::string(desktop::default_stack_domain) +
                                    R"(","tenant":null,"proxyHttpPort":8123,"logLevel":"debug","managed":[]})"}},
        {"save_settings", {R"({"update":{"stackDomain":"s.example","logLevel":"debug"}})", "null",
                           {R"(["beta","config","set","--stack-domain","s.example","--log-level","debug"])"}}},
        {"get_autostart", {"{}", autostart, {R"(["config","autostart","status"])"}}},
        {"set_autostart", {R"({"enabled":true})", autostart, {R"(["config","autostart","enable"])"}}},
        {"get_logs", {R"({"query":"PROXY"})", R"([{"timestamp":"2026-01-01T10:00:00Z","source":"proxy",)"
                                              R"("text":"2026-01-01T10:00:00.000Z INFO proxy line"}])"}},
        {"open_logs_folder", {"{}", "null", {}, {logs}}},
        {"set_hide_taskbar_icon", {R"({"hide":true})", "null", {}, {}, {true}}},
        {"app_info", {"{}", std::string(R"({"version":"9.8.7","os":")") + std::string(app_os) + R"("})"}},
    };

    RecordingWindow window;
    std::size_t covered = 0;
    // Goes through the table and not the cases, so a command added to the table without a case
    // here fails the test.
    for (const CommandSpec& row : command_table()) {
        SCOPED_TRACE(row.name);
        auto c = cases.find(row.name);
        if (c == cases.end()) {
            ADD_FAILURE() << "no case for the row";
            continue;
        }
        ++covered;
        // The records grow over the whole loop. Their sizes are noted before the call so that only
        // what this row added is compared.
        const auto runs = standin.calls().size();
        const auto opened = shell->opened().size();
        const auto skips = window.skips.size();
        // Comparing the whole list checks the value and the count together: a second answer fails
        // even if it is the same.
        EXPECT_EQ(answers(row.name, c->second.args, window), std::vector{CommandResult(c->second.answer)});
        EXPECT_EQ(since(standin.calls(), runs), c->second.runs);
        EXPECT_EQ(since(shell->opened(), opened), c->second.opened);
        EXPECT_EQ(since(window.skips, skips), c->second.skips);
    }
    EXPECT_EQ(covered, cases.size()) << "a case names no row of the table";
}

TEST_F(Dispatch, OtherNamesAreLeftToTheFramework) {
    // The arguments would suit set_autostart, so a call can only be turned down for its name:
    // wrong case, an extra character, or a plugin's form.
    for (std::string_view name : {"Start_daemon", "start_daemon2", "set_Autostart", "plugin:event|listen"})
        EXPECT_FALSE(call(name, R"({"enabled":true})").has_value()) << name;
    EXPECT_TRUE(standin.calls().empty());
}

TEST_F(Dispatch, ARefusedArgumentRunsNoTool) {
    auto refused = call("set_autostart", "{}");
    // There are two layers: the optional says whether the dispatcher took the call, the result
    // inside it whether the command succeeded. A refused argument is a taken call with an error.
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, CommandResult(std::unexpected(
                            "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
                            "required key enabled")));
    EXPECT_TRUE(standin.calls().empty());

    auto accepted = call("set_autostart", R"({"enabled":true})");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, CommandResult(R"({"enabled":true,"description":"enabled"})"));
    // The list holds just this one run, so the refused call before it has added none.
    EXPECT_EQ(standin.calls(), std::vector<std::string>{R"(["config","autostart","enable"])"});
}

TEST_F(Dispatch, GetLogsReadsOnlyWithGoodArguments) {
    std::filesystem::path logs = state->paths.logs_dir.native();
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "credential-daemon.log", std::ios::binary) << "2026-01-01T10:00:00.000Z INFO first line\n";
    auto all = call("get_logs", R"({"query":""})");
    ASSERT_TRUE(all);
    ASSERT_TRUE(*all) << all->error();
    // The stamp loses its zero fraction, from 10:00:00.000Z to 10:00:00Z, while the text keeps the
    // line as written.
    EXPECT_EQ(**all, R"([{"timestamp":"2026-01-01T10:00:00Z","source":"credential","text":"2026-01-01T10:00:00.000Z INFO first line"}])");

    // One case has a fraction where whole minutes are wanted, the other a null in place of the
    // text.
    for (std::string_view bad : {R"({"query":"","sinceMinutes":1.5})", R"({"query":null})"}) {
        auto refused = call("get_logs", bad);
        ASSERT_TRUE(refused);
        ASSERT_FALSE(*refused) << bad;
        EXPECT_TRUE(refused->error().starts_with("invalid args `")) << refused->error();
    }
}

TEST_F(Dispatch, CallsRunSideBySide) {
    // The stop run takes long; the start sent after it answers first.
    standin.hooks(R"({"stop":{"delay_ms":3000,"exit":0},"start":{"exit":0}})");
    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> both;
    auto record = [&](std::string name) {
        // `name` is copied because it is a parameter of the outer lambda and ends when that
        // returns; the rest are locals of the test and are taken by reference.
        return [&, name](CommandResult r) {
            std::lock_guard lock(m);
            order.push_back(name + (r ? " " + *r : " error " + r.error()));
            // Equality, not "at least": a promise may be fulfilled only once, and a further answer
            // must not try again.
            if (order.size() == 2) both.set_value();
        };
    };
    RecordingWindow window;
    ASSERT_TRUE(dispatch_command(dispatch_ctx(), "stop_daemon", args_of("{}"), window, record("stop")));
    ASSERT_TRUE(dispatch_command(dispatch_ctx(), "start_daemon", args_of("{}"), window, record("start")));
    ASSERT_EQ(both.get_future().wait_for(30s), std::future_status::ready);
    // The reverse of the order of sending. Were calls run one after another, "stop null" would
    // come first after its 3000 ms.
    EXPECT_EQ(order, (std::vector<std::string>{"start null", "stop null"}));
}

TEST_F(Dispatch, SyncCommandsAnswerAtOnce) {
    RecordingWindow window;
    EXPECT_EQ(call("app_info", "{}", window), CommandResult(std::string(R"({"version":"9.8.7","os":")") +
                                                             std::string(app_os) + R"("})"));
    EXPECT_EQ(call("set_hide_taskbar_icon", R"({"hide":true})", window), CommandResult("null"));
    EXPECT_EQ(call("set_hide_taskbar_icon", R"({"hide":false})", window), CommandResult("null"));
    EXPECT_EQ(window.skips, (std::vector<bool>{true, false}));

    // The calling window is taken before the page's argument.
    RecordingWindow no_view(false);
    // Both things are wrong here, the window and the missing `hide`, so the error text shows which
    // is looked at first.
    EXPECT_EQ(call("set_hide_taskbar_icon", "{}", no_view),
              CommandResult(std::unexpected("current webview is not a WebviewWindow")));
    EXPECT_TRUE(no_view.skips.empty());

    EXPECT_EQ(call("open_logs_folder", "{}"), CommandResult("null"));
    EXPECT_EQ(shell->opened(), std::vector<std::filesystem::path>{state->paths.logs_dir.native()});
}

TEST_F(Dispatch, TheOpenersErrorIsTheCommandsError) {
    // The error is built from an outer text and its cause; the command answers with both, joined
    // by a colon.
    shell = std::make_shared<RecordingShell>(fail("Unable to open", Error("No such file or directory")));
    EXPECT_EQ(call("open_logs_folder", "{}"), CommandResult(std::unexpected("Unable to open: No such file or directory")));
    EXPECT_FALSE(std::filesystem::exists(state->paths.logs_dir.native()));
}

}  // namespace
}  // namespace orv::app
