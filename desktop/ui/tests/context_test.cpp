// The application's built-in configuration as compiled into the program.

#include <gtest/gtest.h>

#include <filesystem>

#include "orvane/testing/support.hpp"
#include "orvane_desktop_ui_context.hpp"
#include "sha256.hpp"

namespace {

const webshell::Context& ctx() { return orvane_desktop_ui_context(); }

TEST(Configuration, NamesTheProduct) {
    EXPECT_EQ(ctx().config.product_name, "Orvane Desktop");
    EXPECT_EQ(ctx().config.version, "1.37.6627");
    EXPECT_EQ(ctx().config.identifier, "io.orvane.desktop");
    EXPECT_EQ(ctx().config.identifier.size(), 17u);
    EXPECT_EQ(ctx().config.csp,
              "default-src 'self'; style-src 'self'; img-src 'self' data:; connect-src ipc: http://ipc.localhost");
    EXPECT_TRUE(ctx().config.global_api);
    EXPECT_EQ(ctx().package.name, "Orvane Desktop");
    EXPECT_EQ(ctx().package.version.major, 1u);
    EXPECT_EQ(ctx().package.version.minor, 37u);
    EXPECT_EQ(ctx().package.version.patch, 6627u);
    EXPECT_EQ(ctx().package.version_text, "1.37.6627");
    EXPECT_EQ(ctx().package.authors, "");
    EXPECT_EQ(ctx().package.description, "");
    EXPECT_EQ(ctx().package.package_name, "orvane_desktop_ui");
}

TEST(Configuration, HasTheOneHiddenMainWindow) {
    ASSERT_EQ(ctx().config.windows.size(), 1u);
    const webshell::WindowConfig& w = ctx().config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Orvane Desktop");
    EXPECT_EQ(w.width, 960);
    EXPECT_EQ(w.height, 640);
    EXPECT_EQ(w.min_width, 760);
    EXPECT_EQ(w.min_height, 520);
    EXPECT_EQ(w.max_width, std::nullopt);
    EXPECT_EQ(w.max_height, std::nullopt);
    EXPECT_EQ(w.x, std::nullopt);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(w.create);
    EXPECT_FALSE(w.visible);
    for (bool on : {w.resizable, w.maximizable, w.minimizable, w.closable, w.decorations, w.shadow, w.focus,
                    w.focusable, w.drag_drop, w.javascript}) {
        EXPECT_TRUE(on);
    }
    for (bool off : {w.fullscreen, w.maximized, w.transparent, w.always_on_top, w.always_on_bottom,
                     w.visible_on_all_workspaces, w.skip_taskbar, w.content_protected, w.incognito,
                     w.zoom_hotkeys, w.browser_extensions, w.use_https_scheme}) {
        EXPECT_FALSE(off);
    }
    EXPECT_EQ(w.devtools, std::nullopt);
    EXPECT_EQ(w.theme, webshell::Theme::system);
}

TEST(Configuration, EmbedsTheFrontendWithItsHashSources) {
    const std::filesystem::path frontend = std::filesystem::path(ORVANE_UI_DIR) / "frontend";
    std::vector<std::string_view> keys;
    for (const auto& a : ctx().assets.all()) keys.push_back(a.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"/app.js", "/index.html", "/styles.css"}));
    for (std::string_view key : {"/app.js", "/styles.css"}) {
        auto bytes = ctx().assets.get(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, orv::testing::read_file(frontend / key.substr(1))) << key;
    }
    // One hash source for every page, that of app.js; index.html has no inline script.
    std::string app_js = orv::testing::read_file(frontend / "app.js");
    EXPECT_EQ(ctx().assets.hash_sources("/index.html"),
              (std::vector<std::string_view>{webshell::tool::hash_source(app_js)}));
    EXPECT_TRUE(ctx().assets.find("/index.html")->hash_sources.empty());
}

TEST(Configuration, HasADefaultWindowIconOfTheLargeIconSize) {
    const auto& icon = ctx().default_window_icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
    // Transparent ground in the corners, an opaque orange stroke through the centre.
    EXPECT_EQ(icon->rgba[3], 0);
    std::size_t centre = (16 * 32 + 16) * 4;
    EXPECT_EQ(icon->rgba[centre + 3], 255);
    EXPECT_EQ(icon->rgba[centre], 0xf1);
}

}  // namespace
