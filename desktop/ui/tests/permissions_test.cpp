// The resolved permission table of the application's capability: what the page in the
// window "main" may call of the framework, and that nothing else may.

#include <gtest/gtest.h>

#include <map>

#include "orvane_desktop_ui_context.hpp"

namespace {

const webshell::PermissionAuthority& authority() { return orvane_desktop_ui_context().permissions; }

std::string_view plugin_of(std::string_view key) {
    key.remove_prefix(std::string_view("plugin:").size());
    return key.substr(0, key.find('|'));
}

TEST(Permissions, TableHoldsTheCoreDefaultsAndOpenUrl) {
    std::map<std::string_view, int> per_plugin;
    for (const auto& entry : authority().allowed()) {
        ++per_plugin[plugin_of(entry.key)];
        ASSERT_EQ(entry.grants.size(), 1u) << entry.key;
        const webshell::Grant& g = entry.grants[0];
        EXPECT_TRUE(g.local_only) << entry.key;
        EXPECT_EQ(g.window_pattern, "main") << entry.key;
        EXPECT_EQ(g.webview_pattern, "") << entry.key;
        EXPECT_EQ(g.scope_key.empty(), entry.key != "plugin:opener|open_url") << entry.key;
    }
    EXPECT_EQ(authority().allowed().size(), 93u);
    EXPECT_EQ(per_plugin, (std::map<std::string_view, int>{
                              {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
                              {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"opener", 1}}));
    EXPECT_TRUE(authority().denied().empty());
    EXPECT_TRUE(authority().global_scopes().empty());
    ASSERT_EQ(authority().scopes().size(), 1u);
    EXPECT_TRUE(authority().scopes()[0].deny.empty());
    EXPECT_FALSE(authority().has_app_acl());
}

TEST(Permissions, ElevenListsWithTheirPairsAndDefaultSets) {
    struct Expect {
        std::size_t defaults, permissions;
    };
    // Two permissions per command; the opener also has "allow-default-urls".
    std::map<std::string_view, Expect> expected{
        {"core", {9, 0}},       {"app", {8, 32}},     {"event", {4, 8}},     {"image", {5, 10}},
        {"menu", {22, 44}},     {"path", {8, 16}},    {"resources", {1, 2}}, {"tray", {12, 24}},
        {"webview", {4, 36}},   {"window", {28, 158}}, {"opener", {3, 7}},
    };
    ASSERT_EQ(authority().lists().size(), expected.size());
    for (const auto& list : authority().lists()) {
        auto it = expected.find(list.plugin);
        ASSERT_NE(it, expected.end()) << list.plugin;
        ASSERT_EQ(list.sets.size(), 1u);
        EXPECT_EQ(list.sets[0].identifier, "default");
        EXPECT_EQ(list.sets[0].permissions.size(), it->second.defaults) << list.plugin;
        EXPECT_EQ(list.permissions.size(), it->second.permissions) << list.plugin;
    }
}

TEST(Permissions, MainMayListenAndReadButNotDriveTheWindow) {
    struct Case {
        std::string_view command;
        bool allowed;
    } cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:window|title", true},
        {"plugin:window|inner_size", true},
        {"plugin:window|is_visible", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:opener|open_url", true},
        {"plugin:window|hide", false},
        {"plugin:window|show", false},
        {"plugin:window|close", false},
        {"plugin:window|set_size", false},
        {"plugin:window|set_position", false},
        {"plugin:window|create", false},
        {"plugin:webview|create_webview", false},
        {"plugin:webview|webview_close", false},
        {"plugin:app|exit", false},
        {"plugin:opener|open_path", false},
        {"plugin:opener|reveal_item_in_dir", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(authority().check(c.command, "main", true)), c.allowed) << c.command;
    }
}

TEST(Permissions, OtherWindowsAndRemoteContentGetNoFrameworkCommand) {
    for (const auto& entry : authority().allowed()) {
        for (std::string_view label : {"settings", "main2", "Main", ""}) {
            EXPECT_FALSE(authority().check(entry.key, label, true)) << entry.key << " in " << label;
        }
        EXPECT_FALSE(authority().check(entry.key, "main", false)) << entry.key;
    }
    // The application's own commands are not checked, from any window.
    for (std::string_view command : {"get_status", "app_info", "open_logs_folder"}) {
        EXPECT_TRUE(authority().check(command, "settings", true)) << command;
    }
}

TEST(Permissions, OpenUrlAdmitsTheTwoAboutLinksOnly) {
    auto d = authority().check("plugin:opener|open_url", "main", true);
    ASSERT_TRUE(d);
    struct Case {
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"https://orvane.io", true},
        {"https://docs.orvane.io", true},
        {"mailto:support@orvane.io", false},
        {"tel:+15551234", false},
        {"http://orvane.io", false},
        {"https://orvane.io.example.com", false},
        {"https://orvane.io/../evil", false},
        {"https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authority().url_allowed("plugin:opener|open_url", *d.grant, c.url), c.allowed) << c.url;
    }
}

}  // namespace
