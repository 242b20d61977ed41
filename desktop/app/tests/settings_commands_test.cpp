#include "orvane/app/settings_commands.hpp"

#include "app_fixture.hpp"
#include "orvane/desktop/config.hpp"

namespace orv::app {
namespace {

// The two IDs differ in their fourth part: the one with user_identity passes the login check, the
// one with identity is refused.
constexpr const char* user_client = "orvane:s:acme:user_identity:oidc:1234";
constexpr const char* service_client = "orvane:s:acme:identity:github_idtoken:1234";
const std::string not_for_user =
    "That client ID is not for user login. Ask your Orvane admin for the user access client ID.";

// Only the ends are trimmed, so "a b" keeps its blank. Blanks of several bytes count too, as the
// last case shows with one on each side of x. A text with nothing left becomes absent, not empty.
TEST(NormalizeOptional, TrimsAndDropsWhatIsLeftEmpty) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"\xE3\x80\x80\xC2\xA0", std::nullopt},  // ideographic space, no-break space
        {" debug ", "debug"},
        {"a b", "a b"},
        {"\xE2\x80\x83x\xE2\x80\xA8", "x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_optional(in), out) << (in ? *in : "(absent)");
}

class SettingsCommands : public testing::AppFixture {
protected:
    // Takes the arguments as JSON text, brings them into canonical form and waits for the command
    // to finish on the fixture's runtime.
    CommandResult save(std::string_view args_json) {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args) << args_json;
        return block_on(rt, save_settings(json::canonical(*args), ctx()));
    }
    // The same file that the tests write through standin.dir() with a relative path.
    std::filesystem::path settings_file() const {
        return standin.dir().path() / "home" / "AppData" / "Local" / "OrvaneDesktop" / "Config" / "Settings.json";
    }
};

// The flags come in a fixed order, whatever the order of the keys: login client ID, stack domain,
// port, log level. Null and blank texts send nothing, and an update with nothing to send succeeds
// without a run. Port 0 is a real value and is sent.
TEST_F(SettingsCommands, SaveHandsThePresentValuesToTheToolInTableOrder) {
    struct Case {
        const char* name;
        const char* args;
        std::vector<std::string> calls;  // the tool's runs, none when nothing is sent
    };
    const Case cases[] = {
        {"empty update", R"({"update":{}})", {}},
        {"four nulls", R"({"update":{"loginClientId":null,"stackDomain":null,"proxyHttpPort":null,"logLevel":null}})", {}},
        {"only blank texts", R"({"update":{"loginClientId":"  ","stackDomain":" ","logLevel":"\t\n"}})", {}},
        {"port and level", R"({"update":{"proxyHttpPort":8080,"logLevel":"debug"}})",
         {R"(["beta","config","set","--proxy-http-port","8080","--log-level","debug"])"}},
        {"all four, keys in reverse", R"({"update":{"logLevel":" warn ","proxyHttpPort":65535,"stackDomain":" s.example ","loginClientId":" orvane:s:acme:user_identity:saml:9 "}})",
         {R"(["beta","config","set","--tenant-login-client-id","orvane:s:acme:user_identity:saml:9","--stack-domain","s.example","--proxy-http-port","65535","--log-level","warn"])"}},
        {"port zero", R"({"update":{"proxyHttpPort":0}})", {R"(["beta","config","set","--proxy-http-port","0"])"}},
        {"array form", R"({"update":[null,"d.example",null,"trace"]})",
         {R"(["beta","config","set","--stack-domain","d.example","--log-level","trace"])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of runs grows across saves, so it is removed to let each case see its own
        // runs alone.
        std::filesystem::remove(standin.state() / "kvr-calls.jsonl");
        EXPECT_EQ(save(c.args), CommandResult("null"));
        EXPECT_EQ(standin.calls(), c.calls);
    }
}

TEST_F(SettingsCommands, WhatTheToolSavedIsWhatTheNextReadShows) {
    standin.dir().write("home/AppData/Local/OrvaneDesktop/Config/Settings.json",
                        R"({"tenant":{"id":"kept"},"other":[1]})");
    ASSERT_EQ(save(R"({"update":{"loginClientId":"orvane:s:acme:user_identity:oidc:1","stackDomain":"s.example","proxyHttpPort":8123,"logLevel":"debug"}})"),
              CommandResult("null"));
    // The tenant "acme" is not stored anywhere; it is the third part of the saved client ID.
    EXPECT_EQ(call(get_settings),
              CommandResult(R"({"loginClientId":"orvane:s:acme:user_identity:oidc:1","stackDomain":"s.example",)"
                            R"("defaultStackDomain":")" + std::string(desktop::default_stack_domain) +
                            R"(","tenant":"acme","proxyHttpPort":8123,"logLevel":"debug","managed":[]})"));
    // The tool keeps what it was not asked to change.
    const std::string file = orv::testing::read_file(settings_file());
    EXPECT_NE(file.find(R"("id":"kept")"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("other":[1])"), std::string::npos) << file;
}

// The port and the stack domain in the update are fine, yet nothing may be saved: the ID is
// checked before the tool runs, so no part of the update gets through.
TEST_F(SettingsCommands, AClientIdNotForUserLoginIsRefusedBeforeTheTool) {
    for (const char* id : {service_client, "not a client id"}) {
        SCOPED_TRACE(id);
        auto r = save(R"({"update":{"proxyHttpPort":8080,"stackDomain":"s","loginClientId":")" + std::string(id) + "\"}}");
        ASSERT_FALSE(r);
        // This compares pointers, which works because the loop's list holds service_client itself.
        EXPECT_EQ(r.error(), id == service_client
                                 ? not_for_user
                                 : "That doesn't look like a valid login client ID: Failed to parse client ID");
    }
    EXPECT_TRUE(standin.calls().empty());
}

// The settings are read only for the stack domain of the check, so an unreadable file
// matters only to an update with a client ID and without a stack domain.
TEST_F(SettingsCommands, AnUnreadableSettingsFileFailsOnlyWhenTheStackDomainIsNeeded) {
    standin.dir().write("home/AppData/Local/OrvaneDesktop/Config/Settings.json", "{\"log_level\": 5}");
    // The expected text is taken from the loader's own failure, so the command must pass that
    // error on word for word.
    auto expected = block_on(rt, load_settings(rt.blocking(), state->paths));
    ASSERT_FALSE(expected);
    ASSERT_TRUE(expected.error().full().starts_with("Unable to read ")) << expected.error().full();

    auto without = save(R"({"update":{"loginClientId":")" + std::string(user_client) + "\"}}");
    EXPECT_EQ(without, CommandResult(std::unexpected(expected.error().full())));
    EXPECT_TRUE(standin.calls().empty());

    // The stand-in tool refuses the broken file too, on its own terms; what matters is
    // that the command got as far as running it.
    standin.hooks(R"({"beta config set":{"exit":0}})");
    EXPECT_EQ(save(R"({"update":{"stackDomain":"s","loginClientId":")" + std::string(user_client) + "\"}}"),
              CommandResult("null"));
    // Without a client ID there is nothing to check, so the broken file is not read.
    EXPECT_EQ(save(R"({"update":{"logLevel":"info"}})"), CommandResult("null"));
    // The two saves after the hook ran the tool; the refused one before it did not.
    EXPECT_EQ(standin.calls().size(), 2u);

    EXPECT_EQ(call(get_settings), CommandResult(std::unexpected("Unable to read the KVR settings: " +
                                                                 expected.error().full())));
}

TEST_F(SettingsCommands, TheStackDomainOfTheCheckComesFromTheSettingsWhenNotInTheUpdate) {
    // The stored domain is read, so a readable file with one lets the check run.
    standin.dir().write("home/AppData/Local/OrvaneDesktop/Config/Settings.json",
                        R"({"tenant":{"stack_domain":"stored.example"}})");
    EXPECT_EQ(save(R"({"update":{"loginClientId":")" + std::string(user_client) + "\"}}"), CommandResult("null"));
    // The stored domain serves the check alone and is not sent back to the tool as a flag.
    EXPECT_EQ(standin.calls(),
              std::vector<std::string>{R"(["beta","config","set","--tenant-login-client-id",")" +
                                       std::string(user_client) + "\"]"});
}

// A failing run gives the tool's error output with the blanks around it trimmed. Arguments that do
// not fit are refused before any run, so the count taken after the first save must still hold at
// the end.
TEST_F(SettingsCommands, ToolFailuresAndArgumentErrors) {
    standin.hooks(R"({"beta config set":{"exit":2,"stderr":"  error: invalid log level\n"}})");
    EXPECT_EQ(save(R"({"update":{"logLevel":"loud"}})"), CommandResult(std::unexpected("error: invalid log level")));
    const auto runs = standin.calls().size();

    EXPECT_EQ(save("{}"), CommandResult(std::unexpected("invalid args `update` for command `save_settings`: "
                                                        "command save_settings missing required key update")));
    // 65536 is one above the largest 16-bit port, and the array has three elements where four are
    // needed.
    for (const char* args : {R"({"update":null})", R"({"update":"x"})", R"({"update":{"proxyHttpPort":65536}})",
                             R"({"update":{"proxyHttpPort":"8080"}})", R"({"update":[null,null,null]})"}) {
        SCOPED_TRACE(args);
        auto r = save(args);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("invalid args `update` for command `save_settings`: ")) << r.error();
    }
    EXPECT_EQ(standin.calls().size(), runs);
}

// A NUL would cut the tool's argument list, and the cut run would report success.
TEST_F(SettingsCommands, AValueHoldingANulFailsAndRunsNothing) {
    // Counting from 1, the arguments are beta, config, set, --stack-domain and then the value,
    // which makes the value argument 5.
    EXPECT_EQ(save(R"({"update":{"stackDomain":"a\u0000b","proxyHttpPort":8080,"logLevel":"debug"}})"),
              CommandResult(std::unexpected("Unable to run kvr: argument 5 holds a NUL character (U+0000), "
                                            "which no command line can carry")));
    EXPECT_TRUE(standin.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// Calls save_settings_update with a filled struct, past the JSON arguments. The single recorded
// run shows that the zero wake-ups are not due to a save that did nothing.
TEST_F(SettingsCommands, SavingDoesNotWakeTheWatcher) {
    auto [result, wakes] = call_counting_wakeups([](CommandContext c) -> asio::awaitable<CommandResult> {
        SettingsUpdate u;
        u.log_level = "debug";
        co_return co_await save_settings_update(std::move(u), c);
    });
    EXPECT_EQ(result, CommandResult("null"));
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(standin.calls().size(), 1u);
}

}  // namespace
}  // namespace orv::app
