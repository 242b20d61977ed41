#include "orvane/app/dispatcher.hpp"
#include "orvane/app/window_commands.hpp"

#include <fstream>
#include <future>

#include "app_fixture.hpp"
#include "shell_recorder.hpp"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using testing::RecordingShell;
using testing::RecordingWindow;

CommandArgs args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return json::canonical(v ? *v : json::Value{});
}

// Calls through the dispatcher as the page's bridge makes them, against the stand-in kvr.
class Dispatch : public testing::AppFixture {
protected:
    DispatchContext dispatch_ctx() { return DispatchContext{*state, rt, shell}; }

    // Dispatches and waits for the answer; nullopt when the dispatcher did not take the call.
    std::optional<CommandResult> call(std::string_view command, std::string_view args,
                                      const CallingWindow& window = RecordingWindow()) {
        auto answered = std::make_shared<std::promise<CommandResult>>();
        auto future = answered->get_future();
        bool taken = dispatch_command(dispatch_ctx(), command, args_of(args), window,
                                      [answered](CommandResult r) { answered->set_value(std::move(r)); });
        if (!taken) return std::nullopt;
        if (future.wait_for(30s) != std::future_status::ready) return CommandResult(std::unexpected("no answer"));
        return future.get();
    }

    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
};

TEST_F(Dispatch, OtherNamesAreLeftToTheFramework) {
    for (std::string_view name : {"Start_daemon", "start_daemon2", "set_Autostart", "plugin:event|listen"})
        EXPECT_FALSE(call(name, R"({"enabled":true})").has_value()) << name;
    EXPECT_TRUE(standin.calls().empty());
}

TEST_F(Dispatch, ARefusedArgumentRunsNoTool) {
    auto refused = call("set_autostart", "{}");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, CommandResult(std::unexpected(
                            "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
                            "required key enabled")));
    EXPECT_TRUE(standin.calls().empty());

    auto accepted = call("set_autostart", R"({"enabled":true})");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, CommandResult(R"({"enabled":true,"description":"enabled"})"));
    EXPECT_EQ(standin.calls(), std::vector<std::string>{R"(["config","autostart","enable"])"});
}

TEST_F(Dispatch, GetLogsReadsOnlyWithGoodArguments) {
    std::filesystem::path logs = state->paths.logs_dir.native();
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "credential-daemon.log", std::ios::binary) << "2026-01-01T10:00:00.000Z INFO first line\n";
    auto all = call("get_logs", R"({"query":""})");
    ASSERT_TRUE(all);
    ASSERT_TRUE(*all) << all->error();
    EXPECT_EQ(**all, R"([{"timestamp":"2026-01-01T10:00:00Z","source":"credential","text":"2026-01-01T10:00:00.000Z INFO first line"}])");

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
        return [&, name](CommandResult r) {
            std::lock_guard lock(m);
            order.push_back(name + (r ? " " + *r : " error " + r.error()));
            if (order.size() == 2) both.set_value();
        };
    };
    RecordingWindow window;
    ASSERT_TRUE(dispatch_command(dispatch_ctx(), "stop_daemon", args_of("{}"), window, record("stop")));
    ASSERT_TRUE(dispatch_command(dispatch_ctx(), "start_daemon", args_of("{}"), window, record("start")));
    ASSERT_EQ(both.get_future().wait_for(30s), std::future_status::ready);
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
    EXPECT_EQ(call("set_hide_taskbar_icon", "{}", no_view),
              CommandResult(std::unexpected("current webview is not a WebviewWindow")));
    EXPECT_TRUE(no_view.skips.empty());

    EXPECT_EQ(call("open_logs_folder", "{}"), CommandResult("null"));
    EXPECT_EQ(shell->opened(), std::vector<std::filesystem::path>{state->paths.logs_dir.native()});
}

TEST_F(Dispatch, TheOpenersErrorIsTheCommandsError) {
    shell = std::make_shared<RecordingShell>(fail("Unable to open", Error("No such file or directory")));
    EXPECT_EQ(call("open_logs_folder", "{}"), CommandResult(std::unexpected("Unable to open: No such file or directory")));
    EXPECT_FALSE(std::filesystem::exists(state->paths.logs_dir.native()));
}

}  // namespace
}  // namespace orv::app
