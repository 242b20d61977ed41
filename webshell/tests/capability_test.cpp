// The capability through the real bridge: what a page in "main" may call of the
// framework, the opener's address scope, and a window the capability does not name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness.hpp"
#include "orvane/testing/support.hpp"
#include "testapp_context.hpp"
#include "webshell/opener.hpp"

namespace ws = webshell;
using namespace std::chrono_literals;

namespace {

// Runs against the shared application with a recording program in place of the system's opener.
// That program writes one line per opened item to `log`, and the tests read this file to learn
// what really left the application, whatever the page was told.
class Capability : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log_dir = new orv::testing::TempDir();
        log = log_dir->path() / "opened.txt";
        // A child process inherits the environment as it is when it starts, so the variable must
        // be set before anything is opened. SetUpTestSuite runs ahead of the first SetUp, which
        // obtains the application.
        setenv("WEBSHELL_OPEN_LOG", log.c_str(), 1);
    }
    void SetUp() override {
        app = ws::testing::shared_app(testapp_context(), orv::testing::program("webshell_record_open").string());
        ASSERT_NE(app, nullptr);
        // Clears what an earlier test recorded. A file that does not exist is no error here, and
        // reading it afterwards is expected to give an empty text.
        std::filesystem::remove(log);
    }
    // What the stand-in opener was asked to open, once `count` lines are there
    // (or after a while, for calls that must not open anything).
    static std::string opened(std::size_t count) {
        if (count == 0) {
            ws::testing::pump_for(300ms);
        } else {
            ws::testing::pump_until([&] {
                auto text = orv::testing::read_file(log);
                // Counting line ends keeps a half-written line from ending the wait. The test is
                // >= so that a surplus line also ends it and then shows in the caller's
                // comparison.
                return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
            });
        }
        return orv::testing::read_file(log);
    }
    // The outcome of one invoke, as "resolved <json>" or "rejected <type> <text>".
    static std::string outcome(const ws::Window& w, const std::string& command, const std::string& args = "{}") {
        auto r = ws::testing::eval(w, "try { const v = await __WEBSHELL__.core.invoke('" + command + "', " + args +
                                          "); return 'resolved ' + JSON.stringify(v); }"
                                          "catch (e) { return 'rejected ' + typeof e + ' ' + e; }");
        // This text matches neither "resolved" nor "rejected", so a script that could not run
        // fails the comparison instead of passing as a refusal.
        if (!r) return "eval failed: " + r.error().full();
        // The script returns a string, which eval delivers as JSON, quoted and escaped. Parsing it
        // gives the plain text, so a test can expect resolved {"x":1} without the outer quotes.
        auto v = orv::json::parse(*r);
        return v ? v->text : *r;
    }
    static inline orv::testing::TempDir* log_dir = nullptr;
    static inline std::filesystem::path log;
    ws::App* app = nullptr;
};

// Covers three groups: framework commands granted to "main", framework commands that are refused,
// and the application's own echo, which needs no grant. An unknown plug-in command gets the same
// "not allowed" as a known one, so a page can't tell them apart by it.
TEST_F(Capability, MainMayListenAndReadButNotActOnWindows) {
    auto main = *app->window("main");
    struct Case {
        const char* command;
        const char* args;
        const char* expected;  // a prefix of the outcome
    };
    // The order of the first two rows matters: listen answers with the handler number it was
    // given, 900, and unlisten then uses it as the event id.
    const Case cases[] = {
        {"plugin:event|listen", "{ event: 'status-changed', handler: 900 }", "resolved 900"},
        {"plugin:event|unlisten", "{ event: 'status-changed', eventId: 900 }", "resolved null"},
        {"plugin:window|title", "{}", "resolved \"Webshell Test\""},
        {"plugin:window|inner_size", "{}", "resolved {\"width\":"},
        {"plugin:window|is_visible", "{}", "resolved false"},
        {"plugin:window|hide", "{}", "rejected string plugin:window|hide not allowed"},
        {"plugin:window|close", "{}", "rejected string plugin:window|close not allowed"},
        {"plugin:window|show", "{}", "rejected string plugin:window|show not allowed"},
        {"plugin:window|set_size", "{ size: { width: 10, height: 10 } }", "rejected string plugin:window|set_size not allowed"},
        {"plugin:window|create", "{}", "rejected string plugin:window|create not allowed"},
        {"plugin:webview|create_webview_window", "{}", "rejected string plugin:webview|create_webview_window not allowed"},
        {"plugin:opener|open_path", "{ path: '/tmp' }", "rejected string plugin:opener|open_path not allowed"},
        {"plugin:opener|reveal_item_in_dir", "{ path: '/tmp' }", "rejected string plugin:opener|reveal_item_in_dir not allowed"},
        {"plugin:nothing|at_all", "{}", "rejected string plugin:nothing|at_all not allowed"},
        {"echo", "{ x: 1 }", "resolved {\"x\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A prefix is enough because the window's size is not fixed here, and because a refusal
        // goes on to name the window.
        EXPECT_THAT(outcome(main, c.command, c.args), ::testing::StartsWith(c.expected));
    }
    // Checked once after the loop, so it covers both refused opener commands.
    EXPECT_EQ(opened(0), "");
}

// The command itself is granted to "main"; the address decides. The scope takes the bare root of
// example.test but not /other below it, while docs.example.test is open to deeper paths. The
// scheme must match, and a host that merely begins with an allowed name is refused.
TEST_F(Capability, OpenUrlOnlyWithinItsScope) {
    auto main = *app->window("main");
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.test/", true},
        {"https://docs.example.test/guide/start", true},
        {"https://example.test/other", false},
        {"http://example.test/", false},
        {"https://example.test.evil.test/", false},
        {"mailto:someone@example.test", false},
        {"tel:+100", false},
        {"file:///etc/passwd", false},
    };
    std::string expected_log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string got = outcome(main, "plugin:opener|open_url", std::string("{ url: '") + c.url + "' }");
        if (c.allowed) {
            EXPECT_EQ(got, "resolved null");
            expected_log += std::string(c.url) + "\n";
        } else {
            EXPECT_EQ(got, std::string("rejected string Not allowed to open url ") + c.url);
        }
    }
    // The number is that of the allowed rows above and must grow with them. The expected text
    // follows the order of the table.
    EXPECT_EQ(opened(2), expected_log);
    // The page API's own spelling reaches the same command.
    auto r = ws::testing::eval(main, "return await __WEBSHELL__.opener.openUrl('https://docs.example.test/api');");
    ASSERT_TRUE(r) << r.error().full();
    // The log has not been cleared since, so the third line comes after the two earlier ones.
    EXPECT_EQ(opened(3), expected_log + "https://docs.example.test/api\n");
}

// A click goes to the system when it asks for a new browsing context, by a target or by ctrl or
// shift, and the address qualifies. Alt, meta, the middle button or a page that called
// preventDefault each stop this, even with target _blank.
TEST_F(Capability, LinksForANewBrowsingContextGoToTheSystem) {
    auto main = *app->window("main");
    struct Case {
        const char* name;
        const char* href;
        const char* target;
        const char* init;  // MouseEvent options
        bool page_handles;
        bool opened;
    };
    const Case cases[] = {
        {"target _blank", "https://example.test/", "_blank", "{}", false, true},
        {"named target", "https://docs.example.test/named", "help", "{}", false, true},
        {"ctrl held", "https://docs.example.test/ctrl", "", "{ ctrlKey: true }", false, true},
        {"shift held", "https://docs.example.test/shift", "", "{ shiftKey: true }", false, true},
        {"alt held", "https://example.test/", "_blank", "{ altKey: true }", false, false},
        {"meta held", "https://example.test/", "_blank", "{ metaKey: true }", false, false},
        {"middle button", "https://example.test/", "_blank", "{ button: 1 }", false, false},
        {"plain click on a same-context link", "https://example.test/", "", "{}", false, false},
        {"handled by the page", "https://example.test/", "_blank", "{}", true, false},
        {"not a web address", "ftp://example.test/", "_blank", "{}", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty log, so a count of 1 refers to its own click.
        std::filesystem::remove(log);
        // A fresh page drops the link and click listener of the case before.
        ASSERT_TRUE(ws::testing::load(main, "/index.html"));
        // An empty target leaves the attribute unset, as the empty string is false in JavaScript.
        // The event bubbles so that handlers further up the document see it, after the link's own
        // listener, and it is cancelable because preventDefault would otherwise have no effect.
        std::string body = std::string("const a = document.createElement('a'); a.href = '") + c.href + "';" +
                           "if ('" + c.target + "') a.target = '" + c.target + "'; a.textContent = 'x';" +
                           "document.body.append(a);" +
                           (c.page_handles ? "a.addEventListener('click', (e) => e.preventDefault());" : "") +
                           "a.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true }, " +
                           c.init + "))); return true;";
        ASSERT_TRUE(ws::testing::eval(main, body));
        EXPECT_EQ(opened(c.opened ? 1 : 0), c.opened ? std::string(c.href) + "\n" : "");
    }
}

// The application's own use of the opener, with no permission check.
TEST_F(Capability, NativeOpenerHandsPathsAndAddressesToTheSystem) {
    const auto* opener = ws::opener::of(*app);
    ASSERT_NE(opener, nullptr);
    orv::testing::TempDir dir;
    // Writing the file also creates the "logs" folder that several cases open.
    auto file = dir.write("logs/credential-daemon.log", "x");
    struct Case {
        const char* name;
        std::function<orv::Result<void>()> call;
        std::string opened;  // empty: an error, nothing opened
        std::string error;
    };
    // The lambdas capture `dir`, `file` and `opener` by reference and run before this scope ends.
    // Paths reach the opener in absolute form, and the two failing cases are refused before the
    // program is started, leaving the log empty.
    const Case cases[] = {
        {"a folder", [&] { return opener->open_path(dir.path() / "logs"); }, (dir.path() / "logs").string(), ""},
        {"a relative path is made absolute",
         [&] { return opener->open_path(std::filesystem::relative(dir.path() / "logs")); },
         (dir.path() / "logs").string(), ""},
        {"a missing path", [&] { return opener->open_path(dir.path() / "missing"); }, "",
         "Unable to open " + (dir.path() / "missing").string() + ": No such file or directory"},
        {"reveal shows the folder holding the file", [&] { return opener->reveal_item_in_dir(file); },
         (dir.path() / "logs").string(), ""},
        {"an address", [&] { return opener->open_url("https://example.test/x?y=1"); }, "https://example.test/x?y=1", ""},
        {"an address that could pass for an option", [&] { return opener->open_url("--help"); }, "",
         "Unable to open --help: not an absolute address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        auto r = c.call();
        // An empty `opened` selects the failure branch, where the full error text is compared.
        if (c.opened.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().full(), c.error);
            EXPECT_EQ(opened(0), "");
        } else {
            ASSERT_TRUE(r) << r.error().full();
            EXPECT_EQ(opened(1), c.opened + "\n");
        }
    }
}

TEST_F(Capability, AnotherWindowReachesOnlyTheApplication) {
    auto other = *app->window("other");
    // Other tests may have left a different page in this shared window.
    ASSERT_TRUE(ws::testing::load(other, "/index.html"));
    // Pairs of command and arguments. Four of them (listen, title, inner_size and open_url with
    // this address) succeed from "main" in the tests above, so the refusal here is due to the
    // window.
    const char* refused[][2] = {
        {"plugin:event|listen", "{ event: 'status-changed', handler: 1 }"},
        {"plugin:event|emit", "{ event: 'x', payload: null }"},
        {"plugin:window|title", "{}"},
        {"plugin:window|inner_size", "{}"},
        {"plugin:opener|open_url", "{ url: 'https://example.test/' }"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r[0]);
        EXPECT_EQ(outcome(other, r[0], r[1]),
                  std::string("rejected string ") + r[0] + " not allowed on window \"other\"");
    }
    // The application's own commands stay open to this window, and the label shows that the call
    // is attributed to the window it came from.
    EXPECT_EQ(outcome(other, "window_label"), "resolved \"other\"");
    EXPECT_EQ(outcome(other, "echo", "{ a: [1] }"), "resolved {\"a\":[1]}");
    EXPECT_EQ(opened(0), "");
}

}  // namespace
