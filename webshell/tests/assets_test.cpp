// The asset table that the real build-time tool made from tests/fixture/frontend:
// lookup, Brotli unpacking, HTML normalisation and the hash-source lists.

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture_context.hpp"
#include "orvane/testing/support.hpp"

namespace {

const std::filesystem::path k_frontend = std::filesystem::path(WEBSHELL_FIXTURE_DIR) / "frontend";

// 'sha256-…' of the LF forms, from openssl: app.js, and index.html's inline script.
constexpr std::string_view k_app_js_hash = "'sha256-SVCErWrUsacl1CS4fG/Nb6pRhKiAsoMtLtz9l7SH/EM='";
// A CSP hash covers the exact text between the script tags, so a change to the fixture page's
// inline script, even to its line ends, needs a new value here.
constexpr std::string_view k_inline_hash = "'sha256-MaeD7tQk/YNyd6Pm9J12ROmv0Z93QwNN4VH7v3gI+RI='";

// "/index.html" is missing from these cases because its stored text differs from the source file;
// the next test covers it. "/sub/page.html" is compared with its source, so that fixture must
// already be written in the normalised form.
TEST(Assets, EveryFileIsStoredCompressedAndUnpacksByteForByte) {
    const auto& assets = fixture_context().assets;
    struct Case {
        std::string_view key, mime;
    } cases[] = {
        {"/app.js", "text/javascript"},
        {"/styles.css", "text/css"},
        {"/sub/page.html", "text/html"},
        {"/sub/data.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        const webshell::Asset* asset = assets.find(c.key);
        ASSERT_NE(asset, nullptr) << c.key;
        EXPECT_EQ(asset->mime, c.mime);
        auto bytes = assets.get(c.key);
        ASSERT_TRUE(bytes) << c.key;
        // Keys begin with a slash, and joining a path with "/app.js" would replace k_frontend
        // instead of extending it. Dropping the first character turns "/sub/data.bin" into
        // "sub/data.bin" below the fixture folder.
        EXPECT_EQ(*bytes, orv::testing::read_file(k_frontend / c.key.substr(1))) << c.key;
        // The recorded size is that of the unpacked bytes, not of the Brotli stream; unpack relies
        // on it as a limit.
        EXPECT_EQ(asset->size, bytes->size());
        // The stored form is a Brotli stream, not the file itself.
        EXPECT_NE(asset->brotli, *bytes);
    }
    // The four cases above plus "/index.html". A file added to the fixture changes this number.
    EXPECT_EQ(assets.all().size(), 5u);
}

// The expected text pins the serialised form: attributes without a value gain an empty one (defer,
// hidden, disabled), and a quote inside a value becomes &quot;.
TEST(Assets, HtmlPagesAreStoredNormalised) {
    auto page = fixture_context().assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page,
              "<!doctype html>\n<html>\n"
              "<head><script src=\"app.js\" defer=\"\"></script><link rel=\"stylesheet\" href=\"styles.css\"></head>\n"
              "<body hidden=\"\" class=\"a\">\n"
              "<input disabled=\"\" value=\"say &quot;hi&quot;\">\n"
              "<script>alert(1)\n</script>\n"
              "</body></html>\n");
}

// Lookup is by exact key: no index page for "/" or a folder, no case folding, and no repair of a
// missing, doubled or trailing slash.
TEST(Assets, UnknownKeysFindNothing) {
    const auto& assets = fixture_context().assets;
    for (std::string_view key : {"", "/", "index.html", "/index", "/INDEX.HTML", "/app.js/", "/sub",
                                 "/sub/", "/missing.js", "//app.js"}) {
        EXPECT_EQ(assets.find(key), nullptr) << key;
        EXPECT_FALSE(assets.get(key)) << key;
    }
}

// The hash of app.js comes back for any key, even one that names no page, while the inline
// script's hash is added for its own page alone. The order counts, since whole vectors are
// compared.
TEST(Assets, HashSourcesListEveryPageThenThePageItself) {
    const auto& assets = fixture_context().assets;
    struct Case {
        std::string_view key;
        std::vector<std::string_view> sources;
    } cases[] = {
        {"/index.html", {k_app_js_hash, k_inline_hash}},
        {"/sub/page.html", {k_app_js_hash}},
        {"/no-such-page.html", {k_app_js_hash}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assets.hash_sources(c.key), c.sources) << c.key;
    }
}

TEST(Assets, CorruptStreamsUnpackToNothing) {
    const webshell::Asset* real = fixture_context().assets.find("/app.js");
    ASSERT_NE(real, nullptr);
    std::string cut(real->brotli.substr(0, real->brotli.size() / 2));
    // (Brotli carries no checksum, so a changed byte may still decode: not tested.)
    for (const std::string& stream : {cut, std::string("not brotli")}) {
        // The size is the true one, so a refusal can come from the stream alone.
        webshell::Asset asset{"/app.js", "text/javascript", stream, real->size, {}};
        EXPECT_FALSE(webshell::AssetProvider::unpack(asset));
    }
    // A stream longer than the recorded size is refused as well.
    webshell::Asset longer{"/app.js", "text/javascript", real->brotli, real->size - 1, {}};
    // Here the stream is intact and the size is one byte short, so the size check alone must
    // refuse it.
    EXPECT_FALSE(webshell::AssetProvider::unpack(longer));
}

TEST(Context, CarriesTheConfigurationAndItsDefaults) {
    const webshell::Context& ctx = fixture_context();
    EXPECT_EQ(ctx.config.product_name, "Fixture");
    EXPECT_EQ(ctx.config.identifier, "org.example.fixture");
    EXPECT_TRUE(ctx.config.global_api);
    EXPECT_EQ(ctx.package.version.major, 2u);
    EXPECT_EQ(ctx.package.version.minor, 0u);
    EXPECT_EQ(ctx.package.version.patch, 15u);
    EXPECT_EQ(ctx.package.package_name, "fixture_ui");
    ASSERT_EQ(ctx.config.windows.size(), 2u);
    const auto& main = ctx.config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.width, 640);
    EXPECT_EQ(main.min_width, 320);
    // A limit that is not configured stays nullopt rather than becoming 0, independently of
    // min_width being set.
    EXPECT_EQ(main.min_height, std::nullopt);
    EXPECT_FALSE(main.visible);
    EXPECT_EQ(main.theme, webshell::Theme::dark);
    const auto& second = ctx.config.windows[1];
    EXPECT_EQ(second.url, "sub/page.html");
    EXPECT_EQ(second.title, "webshell");
    EXPECT_EQ(second.width, 800);
    EXPECT_EQ(second.x, -20);
    EXPECT_EQ(second.devtools, true);
    EXPECT_TRUE(second.visible);
}

TEST(Context, DefaultWindowIconIsRgbaFromTheTop) {
    const auto& icon = fixture_context().default_window_icon;
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);
    ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
    // The fixture's pixel (x, y) is (8x, 8y, 100) and opaque on its left half only.
    auto px = [&](int x, int y) {
        // Rows run from the top, four bytes a pixel: (3, 30) starts at byte (30 * 32 + 3) * 4 =
        // 3852. In a bottom-up image that place would hold row 1, with green 8 instead of 240.
        auto at = icon->rgba.begin() + (y * 32 + x) * 4;
        return std::vector<int>(at, at + 4);
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{0, 0, 100, 255}));
    EXPECT_EQ(px(3, 30), (std::vector<int>{24, 240, 100, 255}));
    // The colour survives under alpha 0, so the channels are not premultiplied.
    EXPECT_EQ(px(20, 1), (std::vector<int>{160, 8, 100, 0}));
}

}  // namespace
