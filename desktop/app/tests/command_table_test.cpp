#include "orvane/app/command_table.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orv::app {
namespace {

CommandArgs args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return json::canonical(v ? *v : json::Value{});
}

TEST(CommandTable, FourteenNamesThreeOfThemSync) {
    std::vector<std::string_view> sync, async;
    for (const auto& c : command_table()) (c.kind() == CommandKind::sync ? sync : async).push_back(c.name);
    EXPECT_EQ(sync, (std::vector<std::string_view>{"open_logs_folder", "set_hide_taskbar_icon", "app_info"}));
    EXPECT_EQ(async, (std::vector<std::string_view>{"get_status", "start_daemon", "stop_daemon", "restart_daemon",
                                                    "login", "logout", "get_settings", "save_settings",
                                                    "get_autostart", "set_autostart", "get_logs"}));
}

TEST(CommandTable, NamesMatchWholeAndExactly) {
    for (std::string_view name : {"get_status", "app_info", "get_logs"}) EXPECT_NE(find_command(name), nullptr) << name;
    for (std::string_view name : {"Get_status", "get_Status", "APP_INFO", "get_statu", "get_status ", " get_logs",
                                  "get_logs\n", "", "plugin:opener|open_url"})
        EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CommandArgs, PageArgumentRules) {
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"get_logs", R"({"query":""})", ""},
        {"get_logs", R"({"query":"x","sinceMinutes":null})", ""},
        {"get_logs", R"({"query":"x","sinceMinutes":-9223372036854775808})", ""},
        {"get_logs", R"({"query":"x","sinceMinutes":9223372036854775807})", ""},
        {"get_logs", R"({"query":"","sinceMinutes":1.5})",
         "invalid args `sinceMinutes` for command `get_logs`: invalid type: floating point `1.5`, expected i64 at line 1 "
         "column 28"},
        {"get_logs", R"({"query":"","sinceMinutes":9223372036854775808})",
         "invalid args `sinceMinutes` for command `get_logs`: invalid value: integer `9223372036854775808`, expected i64 "
         "at line 1 column 28"},
        {"get_logs", R"({"query":"","sinceMinutes":"5"})",
         "invalid args `sinceMinutes` for command `get_logs`: invalid type: string \"5\", expected i64 at line 1 column 28"},
        // The keys are taken in order: the first fault is the one reported.
        {"get_logs", R"({"sinceMinutes":1.5})",
         "invalid args `sinceMinutes` for command `get_logs`: invalid type: floating point `1.5`, expected i64 at line 1 "
         "column 17"},
        {"get_logs", R"({})",
         "invalid args `query` for command `get_logs`: command get_logs missing required key query"},
        {"get_logs", R"({"query":null})",
         "invalid args `query` for command `get_logs`: invalid type: null, expected a string at line 1 column 10"},
        {"get_logs", R"({"query":["x"]})",
         "invalid args `query` for command `get_logs`: invalid type: sequence, expected a string at line 1 column 10"},
        {"set_autostart", R"({"enabled":false})", ""},
        {"set_autostart", R"({})",
         "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
        {"set_autostart", R"({"Enabled":true})",
         "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
        {"set_autostart", R"({"enabled":null})",
         "invalid args `enabled` for command `set_autostart`: invalid type: null, expected a boolean at line 1 column 12"},
        {"set_autostart", R"({"enabled":"true"})",
         "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean at line 1 "
         "column 12"},
        {"set_autostart", R"({"enabled":1})",
         "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected a boolean at line 1 "
         "column 12"},
        {"set_hide_taskbar_icon", R"({"hide":true})", ""},
        {"set_hide_taskbar_icon", R"({})",
         "invalid args `hide` for command `set_hide_taskbar_icon`: command set_hide_taskbar_icon missing required key hide"},
        {"save_settings", R"({"update":{}})", ""},
        {"save_settings", R"({"update":{"proxyHttpPort":8080,"logLevel":"debug"}})", ""},
        {"save_settings", R"({"update":[null,"example.com",null,null]})", ""},
        {"save_settings", R"({})",
         "invalid args `update` for command `save_settings`: command save_settings missing required key update"},
        {"save_settings", R"({"update":null})",
         "invalid args `update` for command `save_settings`: invalid type: null, expected struct SettingsUpdate at line 1 "
         "column 11"},
        {"save_settings", R"({"update":{"proxyHttpPort":70000}})",
         "invalid args `update` for command `save_settings`: invalid value: integer `70000`, expected u16 at line 1 "
         "column 28"},
        // Keys a command does not take are no concern of it.
        {"get_status", R"({"query":5,"update":null})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        const CommandSpec* spec = find_command(c.command);
        ASSERT_NE(spec, nullptr);
        auto checked = check_command_args(*spec, args_of(c.args));
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace orv::app
