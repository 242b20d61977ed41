// The page policy as the real web view enforces it, and how the runtime extends it.
#include <gtest/gtest.h>

#include "csp.hpp"
#include "harness.hpp"
#include "orvane/testing/support.hpp"
#include "testapp_context.hpp"

namespace ws = webshell;

namespace {

TEST(Policy, TheWebViewEnforcesIt) {
    auto* app = ws::testing::shared_app(testapp_context());
    ASSERT_NE(app, nullptr);
    auto w = *app->window("other");
    // Loaded once for the whole table, so the cases share one page and its growing
    // window.violations list. A new case that expects no violation of some directive must not
    // follow one that causes it.
    ASSERT_TRUE(ws::testing::load(w, "/policy.html"));

    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    // Refusals are checked from two sides: the effect is missing and a violation was recorded. For
    // the fetch this is essential, since it would also fail with no server on that port. The added
    // script needs the 50 ms pause because violation events arrive in a later task. The j
    // delimiter is needed as the colour's closing bracket and quote would end a plain raw string.
    const Case cases[] = {
        {"the page's own inline script runs through its hash source", "return window.hashedInlineRan === true;",
         "true"},
        {"a style attribute is refused",
         "return [getComputedStyle(document.getElementById('styled')).color,"
         "        window.violations.some((v) => v.directive === 'style-src-attr')];",
         R"j(["rgb(0, 0, 0)",true])j"},
        {"an inline script added to the page is refused",
         "const s = document.createElement('script'); s.textContent = 'window.addedRan = true;';"
         "document.body.append(s); await new Promise((r) => setTimeout(r, 50));"
         "return [window.addedRan === true, window.violations.some((v) => v.directive === 'script-src-elem')];",
         "[false,true]"},
        {"an image given as a data: address is shown",
         "const img = document.getElementById('data-image');"
         "if (!img.complete) await new Promise((r) => img.addEventListener('load', r, { once: true }));"
         "return [img.naturalWidth, window.violations.some((v) => v.directive === 'img-src')];",
         "[2,false]"},
        {"a connection elsewhere is refused by the policy, before any network",
         "let outcome; try { await fetch('http://127.0.0.1:9/refused'); outcome = 'fetched'; }"
         "catch (e) { outcome = 'failed'; }"
         "return [outcome, window.violations.some((v) => v.directive === 'connect-src' &&"
         "                                              v.blocked.startsWith('http://127.0.0.1:9'))];",
         R"(["failed",true])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ws::testing::eval(w, c.body);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(*r, c.expected);
    }
}

// The policy lets pages connect to the IPC origin, which nothing serves here: the web
// view refuses it, so that a server on the local host never hears from the page. The
// test program runs with a server on 127.0.0.1:80 in a network of its own.
TEST(Policy, TheIpcOriginReachesNoLocalServer) {
    // The probe runs as a separate process, because it needs a network of its own.
    auto run = ws::testing::run_program({orv::testing::program("webshell_testapp").string(), "--ipc-probe"});
    // Exit code 77 means that the probe could not be run here, with the reason on the error
    // stream; it counts as skipped, not as passed.
    if (run.exit_code == 77) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The report is the first line of the output. Without a line end, find gives npos and substr
    // takes the whole text.
    auto report = orv::json::parse(run.out.substr(0, run.out.find('\n')));
    ASSERT_TRUE(report) << run.out;
    const auto* outcomes = report->find("outcomes");
    ASSERT_NE(outcomes, nullptr) << run.out;
    struct Case {
        const char* probe;
        const char* outcome;
    };
    // The first row is the control: it proves that the server answers, without which the failures
    // below would mean nothing. The beacon reports "sent" because the page learns just that it was
    // queued, so its fate shows in the server's list instead.
    const Case cases[] = {
        {"fetch of 127.0.0.1 from the test's world", "200 ok"},  // the server is there
        {"fetch from the page", "failed"},
        {"fetch with the port and capitals", "failed"},
        {"fetch from the test's world", "failed"},
        {"web socket from the page", "failed"},
        {"beacon from the page", "sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        const auto* got = outcomes->find(c.probe);
        // A probe that never reported must fail the test rather than go unnoticed.
        ASSERT_NE(got, nullptr) << run.out;
        EXPECT_EQ(got->text, c.outcome);
    }
    const auto* seen = report->find("seen");
    ASSERT_NE(seen, nullptr) << run.out;
    // The control fetch is the single request that reached the server; a delivered beacon would
    // appear here as a second entry.
    EXPECT_EQ(orv::json::write(*seen), R"(["GET /reachable HTTP/1.1"])");
}

// A missing script-src or style-src starts from the sources of default-src, or from 'self' without
// one, and is appended at the end, script first. So default-src 'self' yields script-src 'self'
// 'nonce-S' and the hashes, then style-src 'self' 'nonce-T'. 'none' is not copied, as it is valid
// only when it stands alone.
TEST(Policy, ExtendingKeepsWhatThePolicyAllowed) {
    const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
    struct Case {
        const char* name;
        const char* policy;
        const char* extended;
    };
    // Browsers ignore 'unsafe-inline' once a directive has a nonce or hash, so that style-src is
    // left as it is. An empty policy stays empty, since adding directives would restrict a page
    // that had no limits.
    const Case cases[] = {
        {"directives made from default-src", "default-src 'self'; img-src 'self' data:",
         "default-src 'self'; img-src 'self' data:; script-src 'self' 'nonce-S' 'sha256-AAAA' 'sha256-BBBB'; "
         "style-src 'self' 'nonce-T'"},
        {"existing directives extended in place", "script-src 'self' https://cdn.test; style-src 'self'",
         "script-src 'self' https://cdn.test 'nonce-S' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'nonce-T'"},
        {"without default-src the script directive keeps 'self'", "img-src data:",
         "img-src data:; script-src 'self' 'nonce-S' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'nonce-T'"},
        {"'unsafe-inline' is not switched off by a nonce", "default-src 'self'; style-src 'self' 'unsafe-inline'",
         "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-S' 'sha256-AAAA' "
         "'sha256-BBBB'"},
        {"'none' gives way to the framework's own sources", "default-src 'none'",
         "default-src 'none'; script-src 'nonce-S' 'sha256-AAAA' 'sha256-BBBB'; style-src 'nonce-T'"},
        {"spacing and empty directives are tidied", "  default-src   'self' ;; ",
         "default-src 'self'; script-src 'self' 'nonce-S' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'nonce-T'"},
        {"no policy stays no policy", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // S is the nonce for scripts and T the one for styles; the hashes go to script-src alone,
        // in the order given.
        EXPECT_EQ(ws::extend_policy(c.policy, {"S", "T", hashes}), c.extended);
    }
}

}  // namespace
