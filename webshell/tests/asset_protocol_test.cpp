// The application's origin as the real web view sees it: which asset each path
// gives, its content type, and the policy sent with pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "harness.hpp"
#include "webshell/gtk.hpp"
#include "testapp_context.hpp"

namespace ws = webshell;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

class AssetProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        app = ws::testing::shared_app(testapp_context());
        ASSERT_NE(app, nullptr);
        // A window of its own, so that loading pages disturbs no other test.
        window = *app->window("other");
    }
    ws::App* app = nullptr;
    std::optional<ws::Window> window;
};

std::string title_of(const std::string& html) {
    std::smatch m;
    static const std::regex title("<title>([^<]*)</title>");
    return std::regex_search(html, m, title) ? m[1].str() : std::string("(no title)");
}

// The sources of one directive of a policy text.
std::set<std::string> sources(const std::string& policy, const std::string& directive) {
    std::set<std::string> out;
    std::size_t at = policy.find(directive + " ");
    if (at == std::string::npos) return out;
    std::string rest = policy.substr(at + directive.size(), policy.find(';', at) - at - directive.size());
    std::istringstream words(rest);
    for (std::string w; words >> w;) out.insert(w);
    return out;
}

TEST_F(AssetProtocol, PathsFindTheirPages) {
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"", "Test index"},                     // the origin itself
        {"/", "Test index"},                    // an empty path is index.html
        {"/index.html", "Test index"},
        {"/about.html", "About"},               // the path itself
        {"/about", "About"},                    // then the path with ".html"
        {"/nested", "Nested index"},            // then the path with "/index.html"
        {"/nested/", "Nested index"},
        {"/nested/index.html", "Nested index"},
        {"/about?tab=2#top", "About"},          // query and fragment are no part of the path
        {"/no/such/page", "Test index"},        // last, index.html itself
        {"/nested/missing.html", "Test index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto page = ws::testing::receive(*window, c.path);
        ASSERT_TRUE(page) << page.error().full();
        EXPECT_EQ(page->status, 200u);
        EXPECT_EQ(page->mime, "text/html");
        EXPECT_EQ(title_of(page->body), c.title);
        EXPECT_FALSE(page->policy.empty());
    }
}

TEST_F(AssetProtocol, ScriptsAndStyleSheetsArriveUnpackedByteForByte) {
    struct Case {
        const char* path;
        const char* mime;
        const char* file;
    };
    const Case cases[] = {
        {"/app.js", "text/javascript", "frontend/app.js"},
        {"/styles.css", "text/css", "frontend/styles.css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = ws::testing::receive(*window, c.path);
        ASSERT_TRUE(got) << got.error().full();
        EXPECT_EQ(got->mime, c.mime);
        std::string expected = ws::testing::app_file(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(got->body, expected);
        // The policy belongs to pages only.
        EXPECT_EQ(got->policy, "");
    }
}

TEST_F(AssetProtocol, PagePolicyCarriesNoncesAndHashSources) {
    std::string app_js = ws::testing::hash_source(ws::testing::app_file("frontend/app.js"));
    std::string inline_script = ws::testing::hash_source("window.hashedInlineRan = true;");

    auto index = ws::testing::receive(*window, "/");
    ASSERT_TRUE(index) << index.error().full();
    const std::string& policy = index->policy;
    // The configured directives stay as they were.
    for (const char* kept : {"default-src 'self'", "img-src 'self' data:", "connect-src ipc: http://ipc.localhost"})
        EXPECT_THAT(policy, HasSubstr(kept));

    auto script = sources(policy, "script-src");
    EXPECT_TRUE(script.contains("'self'")) << policy;
    EXPECT_TRUE(script.contains(app_js)) << policy;
    EXPECT_FALSE(script.contains(inline_script)) << "another page's inline script: " << policy;
    auto style = sources(policy, "style-src");
    EXPECT_TRUE(style.contains("'self'")) << policy;
    EXPECT_THAT(policy, Not(HasSubstr("unsafe-inline")));

    static const std::regex nonce("'nonce-[A-Za-z0-9+/]{22,}={0,2}'");
    auto nonce_of = [](const std::set<std::string>& s) {
        for (const auto& x : s)
            if (std::regex_match(x, nonce)) return x;
        return std::string();
    };
    std::string script_nonce = nonce_of(script), style_nonce = nonce_of(style);
    EXPECT_NE(script_nonce, "") << policy;
    EXPECT_NE(style_nonce, "") << policy;

    // A page with an inline script of its own gets that script's hash as well.
    auto with_inline = ws::testing::receive(*window, "/policy.html");
    ASSERT_TRUE(with_inline) << with_inline.error().full();
    auto script2 = sources(with_inline->policy, "script-src");
    EXPECT_TRUE(script2.contains(app_js)) << with_inline->policy;
    EXPECT_TRUE(script2.contains(inline_script)) << with_inline->policy;

    // Nonces are made afresh for each response.
    auto again = ws::testing::receive(*window, "/");
    ASSERT_TRUE(again);
    EXPECT_NE(nonce_of(sources(again->policy, "script-src")), script_nonce);
}

TEST_F(AssetProtocol, TheWebViewStaysOnTheApplicationsOrigin) {
    ASSERT_TRUE(ws::testing::load(*window, "/about.html"));
    WebKitWebView* view = ws::gtk::web_view(*window);
    // Addresses elsewhere, even on the same scheme, are not followed.
    for (const char* elsewhere : {"webshell://elsewhere/index.html", "https://example.test/", "file:///etc/hostname"}) {
        SCOPED_TRACE(elsewhere);
        webkit_web_view_load_uri(view, elsewhere);
        ws::testing::pump_for(300ms);
        EXPECT_STREQ(webkit_web_view_get_uri(view), "webshell://localhost/about.html");
    }
    // A link within the origin is followed.
    auto clicked = ws::testing::eval(*window, "document.location.href = 'nested/'; return true;");
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(ws::testing::pump_until([&] {
        return std::string_view(webkit_web_view_get_uri(view)) == "webshell://localhost/nested/";
    }));
}

}  // namespace
