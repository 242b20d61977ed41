// The command bridge through a real web view: page calls, answers, events.
#include <gtest/gtest.h>

#include <span>

#include "harness.hpp"
#include "testapp_context.hpp"

namespace ws = webshell;
using ws::testing::eval;
using namespace std::chrono_literals;

namespace {

// The tests share one application and its "main" page, and nothing here reloads that page between
// cases. Listeners that a script leaves behind stay registered, so a new event case should use an
// event name of its own.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        app = ws::testing::shared_app(testapp_context());
        ASSERT_NE(app, nullptr);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests may dereference
        // `main` unchecked.
        main = *app->window("main");
    }
    ws::App* app = nullptr;
    std::optional<ws::Window> main;
};

struct Case {
    const char* name;
    const char* body;
    const char* expected;  // JSON of the script's result
};

// Each body catches what invoke throws and shows its type, so that a rejection
// with an Error object (not a plain string) fails the comparison.
const Case calls[] = {
    {"round trip resolves with the JSON result",
     "return await __WEBSHELL__.core.invoke('echo', { b: [true, null, 'x'], a: 1.5, s: 'é\\u2028' });",
     R"({"a":1.5,"b":[true,null,"x"],"s":"é)"
     "\xE2\x80\xA8"
     R"("})"},
    {"no arguments are an empty object", "return await __WEBSHELL__.core.invoke('echo');", "{}"},
    {"rejection is the plain error string",
     "try { await __WEBSHELL__.core.invoke('fail'); return 'resolved'; } catch (e) { return [typeof e, e]; }",
     R"(["string","it failed on purpose"])"},
    {"unknown command",
     "try { await __WEBSHELL__.core.invoke('no_such_command'); return 'resolved'; } catch (e) { return [typeof e, e]; }",
     R"(["string","Command no_such_command not found"])"},
    {"names are case-sensitive",
     "try { await __WEBSHELL__.core.invoke('Echo', {}); return 'resolved'; } catch (e) { return [typeof e, e]; }",
     R"(["string","Command Echo not found"])"},
    {"answer from another thread",
     "return await __WEBSHELL__.core.invoke('from_thread', { value: 42 });", R"({"value":42})"},
    {"arguments must be an object",
     "try { await __WEBSHELL__.core.invoke('echo', [1]); return 'resolved'; } catch (e) { return [typeof e, e]; }",
     R"(["string","command arguments must be an object"])"},
    {"a call that the handler drops unanswered is rejected, not left waiting",
     "try { await __WEBSHELL__.core.invoke('drop'); return 'resolved'; } catch (e) { return [typeof e, e]; }",
     R"(["string","Command drop ended without an answer"])"},
    {"concurrent calls keep their own answers",
     "const r = await Promise.all([1, 2, 3].map((n) => __WEBSHELL__.core.invoke('from_thread', { n })));"
     "return r.map((x) => x.n);",
     "[1,2,3]"},
};

// The ASSERT leaves this helper at the first script that fails to run, skipping the rest of the
// table, but the calling test goes on. A mere mismatch is recorded and the next case still runs.
void run_cases(const ws::Window& window, std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = eval(window, c.body);
        ASSERT_TRUE(result) << result.error().full();
        EXPECT_EQ(*result, c.expected);
    }
}

// The concurrent case starts three calls before awaiting any, each answered from another thread.
// Getting [1,2,3] shows that an answer is matched to its call and not to the order of arrival.
TEST_F(Bridge, CallsAndAnswers) { run_cases(*main, calls); }

// Where a script does not await listen, it pauses 50 ms so that the registration is in place
// before the emit; otherwise the event could pass unheard and the script would wait for ever.
// Cases that expect silence wait 300 ms instead, because a missing event can't be awaited.
TEST_F(Bridge, EventsReachListeners) {
    // In the wrong-type case the fixed prefix is 58 characters long, so a length above 60 proves
    // that the reader's own message follows it without pinning its wording. The unlisten case
    // awaits stopA before emitting, which is why a stays 0 while b reaches 1.
    const Case cases[] = {
        {"native emit reaches a listener with its payload",
         "const got = new Promise((res) => __WEBSHELL__.event.listen('ping', (e) => res(e)));"
         "await new Promise((r) => setTimeout(r, 50));"
         "await __WEBSHELL__.core.invoke('emit', { event: 'ping', payload: { n: 1, t: 'x' } });"
         "const e = await got; return [e.event, e.payload];",
         R"(["ping",{"n":1,"t":"x"}])"},
        {"emit from another thread",
         "const got = new Promise((res) => __WEBSHELL__.event.listen('from-thread', (e) => res(e.payload)));"
         "await new Promise((r) => setTimeout(r, 50));"
         "await __WEBSHELL__.core.invoke('emit_from_thread', { event: 'from-thread', payload: [1, 2] });"
         "return await got;",
         "[1,2]"},
        {"unlisten stops one listener, the other still hears",
         "let a = 0, b = 0;"
         "const stopA = await __WEBSHELL__.event.listen('twice', () => { a++; });"
         "await __WEBSHELL__.event.listen('twice', () => { b++; });"
         "await stopA();"
         "await __WEBSHELL__.core.invoke('emit', { event: 'twice', payload: null });"
         "await new Promise((r) => setTimeout(r, 300));"
         "return [a, b];",
         "[0,1]"},
        {"an event of another name is not delivered",
         "let got = 0; await __WEBSHELL__.event.listen('wanted', () => { got++; });"
         "await __WEBSHELL__.core.invoke('emit', { event: 'unwanted', payload: 1 });"
         "await new Promise((r) => setTimeout(r, 300));"
         "return got;",
         "0"},
        {"a missing argument names the key and the command",
         "try { await __WEBSHELL__.core.invoke('plugin:event|listen', { event: 'x' }); return 'listening'; }"
         "catch (e) { return e; }",
         R"("invalid args `handler` for command `plugin:event|listen`: )"
         R"(command plugin:event|listen missing required key handler")"},
        {"an argument of the wrong type carries the reader's complaint",
         "try { await __WEBSHELL__.core.invoke('plugin:event|listen', { event: 'x', handler: 1.5 }); return 'listening'; }"
         "catch (e) { return e.startsWith('invalid args `handler` for command `plugin:event|listen`: ') && e.length > 60; }",
         "true"},
        {"an invalid event name is refused",
         "try { await __WEBSHELL__.event.listen('bad name!', () => {}); return 'listening'; }"
         "catch (e) { return typeof e; }",
         R"("string")"},
        {"the page emits to itself through the framework",
         "const got = new Promise((res) => __WEBSHELL__.event.listen('self', (e) => res(e.payload)));"
         "await new Promise((r) => setTimeout(r, 50));"
         "await __WEBSHELL__.event.emit('self', 'hi'); return await got;",
         R"("hi")"},
    };
    run_cases(*main, cases);
}

// Answers are handed to the web engine as values of its own script context; a value
// made elsewhere corrupted its heap once answers grew large or frequent.
TEST_F(Bridge, LargeAndRepeatedAnswersKeepTheBridgeAlive) {
    // The comparison runs inside the page, so just a small summary travels back through eval. Odd
    // rounds set fromThread, giving 50 answers of 400 KiB by each route. The 64 MiB text has
    // 67108864 characters: 6710887 repeats give 67108870, and slice cuts the last six. The final
    // greet shows that calls still work after the big answer, and the long limit leaves time for
    // all of it.
    auto result = eval(*main,
                       "const text = (n) => '0123456789'.repeat(Math.ceil(n / 10)).slice(0, n);"
                       "const want = text(400 * 1024);"
                       "let same = 0;"
                       "for (let i = 0; i < 100; i++) {"
                       "  const got = await __WEBSHELL__.core.invoke('text_of_size',"
                       "                                        { size: 400 * 1024, fromThread: i % 2 === 1 });"
                       "  if (got === want) same++;"
                       "}"
                       "const big = await __WEBSHELL__.core.invoke('text_of_size', { size: 64 * 1024 * 1024 });"
                       "const bigOk = big === text(64 * 1024 * 1024);"
                       "const after = await __WEBSHELL__.core.invoke('greet', { name: 'after' });"
                       "return [same, bigOk, after];",
                       180s);
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(*result, R"([100,true,"Hello, after, from native code"])");
    // The process lives on and its page still answers.
    run_cases(*main, std::span(calls).first(1));
}

TEST_F(Bridge, NativeEmitRefusesAPayloadThatIsNotJson) {
    // The payload is passed as JSON text, so emit has to check it before it goes to a page. Bad
    // text comes back as an error result, not as an exception.
    auto sent = app->emit("ping", "{not json");
    ASSERT_FALSE(sent);
}

}  // namespace
