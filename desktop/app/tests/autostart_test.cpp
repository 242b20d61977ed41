#include "orvane/app/autostart.hpp"

#include "app_fixture.hpp"

namespace orv::app {
namespace {

TEST(ParseAutostartOutput, TakesTheFirstAutoStartLineOrElseTheWholeText) {
    struct Case {
        const char* output;
        bool enabled;
        const char* description;
    };
    const Case cases[] = {
        {"Auto-start: enabled", true, "enabled"},
        {"Auto-start:enabled", true, "enabled"},
        {"Auto-start: disabled", false, "disabled"},
        {"Auto-start: requires approval", true, "requires approval"},
        {"Auto-start: requires approval in Settings", true, "requires approval in Settings"},
        {"Auto-start: requires approva", false, "requires approva"},
        {"Auto-start: enabled\nAuto-start: disabled", true, "enabled"},
        {"KVR 1.2\nstate follows\nAuto-start: disabled\nAuto-start: enabled", false, "disabled"},
        {"auto-start: enabled", false, "auto-start: enabled"},
        {"AUTO-START: enabled\nnothing else", false, "AUTO-START: enabled\nnothing else"},
        {"State Auto-start: enabled", false, "State Auto-start: enabled"},
        {"enabled", true, "enabled"},
        {"Enabled", false, "Enabled"},
        {"", false, ""},
        {"Auto-start:", false, ""},
        {"Auto-start", false, "Auto-start"},
        {"first\r\nAuto-start: enabled\r\nlast", true, "enabled"},
        {"Auto-start:  enabled \t\r\n", true, "enabled"},
        {"Auto-start: \xE2\x80\x83requires approval\xC2\xA0", true, "requires approval"},
        {"Auto-start: enabled, mostly", false, "enabled, mostly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_autostart_output(c.output), (AutostartStatus{c.enabled, c.description}));
    }
}

TEST(AutostartJson, WritesEnabledThenDescription) {
    EXPECT_EQ(autostart_to_json({true, "requires \"approval\""}),
              R"({"enabled":true,"description":"requires \"approval\""})");
    EXPECT_EQ(autostart_to_json({false, ""}), R"({"enabled":false,"description":""})");
}

class AutostartCommands : public testing::AppFixture {
protected:
    CommandResult set(std::string_view args_json) {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args);
        return block_on(rt, set_autostart(json::canonical(*args), ctx()));
    }
};

TEST_F(AutostartCommands, AskAndSwitchThroughTheTool) {
    EXPECT_EQ(call(get_autostart), R"({"enabled":false,"description":"disabled"})");
    EXPECT_EQ(set(R"({"enabled":true})"), R"({"enabled":true,"description":"enabled"})");
    EXPECT_EQ(call(get_autostart), R"({"enabled":true,"description":"enabled"})");
    EXPECT_EQ(set(R"({"enabled":false})"), R"({"enabled":false,"description":"disabled"})");
    EXPECT_EQ(standin.calls(),
              (std::vector<std::string>{R"(["config","autostart","status"])", R"(["config","autostart","enable"])",
                                        R"(["config","autostart","status"])", R"(["config","autostart","disable"])"}));
}

TEST_F(AutostartCommands, TheAnswerIsWhatTheToolReportsAfterwards) {
    standin.hooks(R"({"config autostart enable":{"exit":0,"stdout":"Switching...\nAuto-start: disabled\n"}})");
    EXPECT_EQ(set(R"({"enabled":true})"), R"({"enabled":false,"description":"disabled"})");
    standin.hooks(R"({"config autostart":{"exit":0,"stdout":"Auto-start: requires approval by the user"}})");
    EXPECT_EQ(call(get_autostart), R"({"enabled":true,"description":"requires approval by the user"})");
}

TEST_F(AutostartCommands, ToolFailuresAndBadArgumentsAreErrors) {
    standin.hooks(R"({"config autostart":{"exit":1,"stderr":"Access is denied.\n"}})");
    EXPECT_EQ(call(get_autostart), CommandResult(std::unexpected("Access is denied.")));
    EXPECT_EQ(set(R"({"enabled":true})"), CommandResult(std::unexpected("Access is denied.")));
    const auto runs = standin.calls().size();

    for (const char* args : {R"({})", R"({"enabled":null})", R"({"enabled":"true"})", R"({"enabled":1})"}) {
        SCOPED_TRACE(args);
        auto r = set(args);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("invalid args `enabled` for command `set_autostart`: ")) << r.error();
    }
    EXPECT_EQ(set("{}"), CommandResult(std::unexpected(
                             "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
                             "required key enabled")));
    EXPECT_EQ(standin.calls().size(), runs);  // a refused argument starts no tool
}

TEST_F(AutostartCommands, NeverWakeTheWatcher) {
    auto [got, wakes] = call_counting_wakeups(get_autostart);
    EXPECT_TRUE(got);
    EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace orv::app
