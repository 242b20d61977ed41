// The permission check over tables that the build-time tool resolved from the fixture's
// two capabilities, and the glob matching of window patterns and URL scopes.

#include <gtest/gtest.h>

#include "fixture_context.hpp"

namespace {

const webshell::PermissionAuthority& authority() { return fixture_context().permissions; }

TEST(Glob, MatchesWholeTexts) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    } cases[] = {
        {"main", "main", true},       {"main", "main2", false},   {"main", "mai", false},
        {"main", "", false},          {"", "", true},             {"*", "", true},
        {"*", "anything", true},      {"aux-*", "aux-", true},    {"aux-*", "aux-1", true},
        {"aux-*", "aux", false},      {"a?c", "abc", true},       {"a?c", "ac", false},
        {"*.org/*", "x.org/y", true}, {"*a*b", "xaxxb", true},    {"*a*b", "xaxxbc", false},
        {"https://x.org/*", "https://x.org.evil/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    }
}

TEST(Permissions, ResolvesOnlyWhatTheCapabilitiesName) {
    // core:event:default (4), window title, opener open_url; the second capability adds
    // title again for the web view "locked" and denies emit there.
    std::vector<std::string_view> keys;
    for (const auto& entry : authority().allowed()) keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"plugin:event|emit", "plugin:event|emit_to",
                                                    "plugin:event|listen", "plugin:event|unlisten",
                                                    "plugin:opener|open_url", "plugin:window|title"}));
    ASSERT_EQ(authority().denied().size(), 1u);
    EXPECT_EQ(authority().denied()[0].key, "plugin:event|emit");
    EXPECT_EQ(authority().scopes().size(), 1u);
    ASSERT_EQ(authority().global_scopes().size(), 1u);
    EXPECT_EQ(authority().global_scopes()[0].key, "opener");
    EXPECT_FALSE(authority().has_app_acl());
    EXPECT_EQ(authority().lists().size(), 11u);
}

TEST(Permissions, ChecksEachCallAgainstTheGrants) {
    struct Case {
        std::string_view command, window;
        bool local, allowed;
    } cases[] = {
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|listen", "aux-7", true, true},
        {"plugin:event|listen", "aux", true, false},
        {"plugin:event|listen", "other", true, false},
        {"plugin:event|listen", "main", false, false},   // remote content
        {"plugin:window|title", "main", true, true},
        {"plugin:window|title", "locked", true, true},   // through the web-view pattern
        {"plugin:event|emit", "main", true, true},
        {"plugin:event|emit", "locked", true, false},    // denied there
        {"plugin:window|hide", "main", true, false},     // in the lists, never granted
        {"plugin:nothing|at_all", "main", true, false},
        {"plugin:", "main", true, false},
        {"get_status", "anything", false, true},         // the application's own
    };
    for (const auto& c : cases) {
        auto d = authority().check(c.command, c.window, c.local);
        EXPECT_EQ(static_cast<bool>(d), c.allowed) << c.command << " in " << c.window;
        EXPECT_EQ(d.error.empty(), c.allowed) << c.command;
        if (!c.allowed) {
            EXPECT_NE(d.error.find(std::string(c.command)), std::string::npos) << d.error;
        }
    }
    EXPECT_FALSE(authority().checks("get_status"));
    EXPECT_TRUE(authority().checks("plugin:event|listen"));
}

TEST(Permissions, UrlScopesAllowDenyAndTheGlobalScope) {
    auto d = authority().check("plugin:opener|open_url", "main", true);
    ASSERT_TRUE(d);
    ASSERT_NE(authority().scope(d.grant->scope_key), nullptr);
    struct Case {
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"https://example.org/docs", true},
        {"https://example.org/private/key", false},     // the grant's deny entry
        {"http://other.net/", true},                    // the plug-in's global scope
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authority().url_allowed("plugin:opener|open_url", *d.grant, c.url), c.allowed) << c.url;
    }
    // A grant without a scope of its own still has the global one, but nothing else.
    webshell::Grant bare{};
    EXPECT_TRUE(authority().url_allowed("plugin:opener|open_url", bare, "https://any.org/"));
    EXPECT_FALSE(authority().url_allowed("plugin:opener|open_url", bare, "ftp://any.org/"));
}

}  // namespace
