/*
 * Checks how the settings are loaded from files and environment variables, how the result is
 * written as JSON, and how the argument of a settings update is read. The load tests share a
 * fixture that keeps the files in a temporary folder and clears the variables around each test,
 * since the environment belongs to the whole process. The failure tests make sure that broken,
 * blocking or huge files end in an error instead of a hang or a crash. The update tests feed JSON
 * text through arg and compare the parsed struct or the complaint.
 */
#include "orvane/app/settings.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "orvane/base/runtime.hpp"
#include "orvane/desktop/config.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/testing/blocking_file.hpp"
#include "orvane/testing/support.hpp"

namespace orv::app {
namespace {

// Each variable that a test here sets must be in this list, or its value would leak into the tests
// that follow.
constexpr std::string_view settings_variables[] = {
    "ORVANE_LOG_LEVEL",
    "ORVANE_PROXY_HTTP_PORT",
    "ORVANE_EVENT_MAX_SEND_BATCH",
    "ORVANE_TENANT_GRPC_PING_INTERVAL_SECS",
    "ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS",
    "ORVANE_STACK_DOMAIN",
    "ORVANE_TENANT_ID",
    "ORVANE_DESKTOP_USER_LOGIN_CLIENT_ID",
};

// A machine folder and a user folder in a temporary place, and a clean environment.
struct LoadSettings : ::testing::Test {
    // dir has to stay above paths, because members are initialized in the order of their
    // declaration and paths is built from dir.
    orv::testing::TempDir dir;
    Runtime rt{1, 1};
    desktop::DesktopPaths paths{*platform::to_utf8_path(dir.path() / "machine"),
                                *platform::to_utf8_path(dir.path() / "user" / "Config"),
                                *platform::to_utf8_path(dir.path() / "user" / "Logs"), "\\\\.\\pipe\\test"};

    // Cleared before the test because the caller's environment may hold such variables, and after
    // it because the test may have set some.
    LoadSettings() { clear_variables(); }
    ~LoadSettings() override { clear_variables(); }
    static void clear_variables() {
        for (auto name : settings_variables) platform::set_env(name, std::nullopt);
    }

    // Settings.json goes to the user's folder; any other name goes to the machine folder.
    void write(std::string_view file, std::string_view content) {
        const auto folder = file == "Settings.json" ? dir.path() / "user" / "Config" : dir.path() / "machine";
        dir.write(folder / std::string(file), content);
    }
    Result<SettingsView> load() { return block_on(rt, load_settings(rt.blocking(), paths)); }
};

// What a load gives when nothing is set: the fields not filled in here stay absent and the managed
// list stays empty.
SettingsView defaults_view() {
    SettingsView v;
    v.default_stack_domain = std::string(desktop::default_stack_domain);
    v.proxy_http_port = 8000;
    v.log_level = "info";
    return v;
}

TEST_F(LoadSettings, NothingSetGivesTheDefaults) {
    auto view = load();
    ASSERT_TRUE(view.has_value()) << view.error().full();
    EXPECT_EQ(*view, defaults_view());
    // The default domain is spelled out here, so a change of the constant shows up in this test.
    EXPECT_EQ(settings_view_to_json(*view),
              R"({"loginClientId":null,"stackDomain":null,"defaultStackDomain":"api.orvane.io","tenant":null,)"
              R"("proxyHttpPort":8000,"logLevel":"info","managed":[]})");
}

// Each case gives the contents of the two files and the environment, and the full view they must
// lead to. A managed value wins over the user's: "debug" against "warn" gives "warn". Only values
// from the managed file put a field in the managed list; those from the environment do not.
TEST_F(LoadSettings, ShowsTheEffectiveValuesAndWhatIsManaged) {
    struct Case {
        std::string_view name;
        std::string user_file, managed_file;
        std::vector<std::pair<std::string_view, std::string>> env;
        SettingsView expected;  // default_stack_domain is filled in
    };
    auto view = [](std::optional<std::string> cid, std::optional<std::string> domain, std::optional<std::string> tenant,
                   std::optional<std::int64_t> port, std::optional<std::string> level, std::vector<std::string> managed) {
        return SettingsView{cid, domain, std::string(desktop::default_stack_domain), tenant, port, level, managed};
    };
    // The third part of a client ID is its tenant, so these two show "acme" and "robots".
    const std::string user_id = "orvane:eu:acme:user_identity:oidc:u1";
    const std::string service_id = "orvane:eu:robots:identity:aws_role:u2";
    // A managed null counts as not set, while a managed empty text counts as set and hides the
    // default level. An ID with a leading blank does not parse, yet it is shown unchanged with no
    // tenant. Ports from the environment are not held to 16 bits here, so 70000 and -1 come
    // through as they are.
    const Case cases[] = {
        {"managed null port manages nothing", "", R"({"proxy":{"http_port":null}})", {},
         view({}, {}, {}, 8000, "info", {})},
        {"managed empty log level", "", R"({"log_level":""})", {}, view({}, {}, {}, 8000, "", {"logLevel"})},
        {"all four managed, in order", R"({"log_level":"debug"})",
         R"({"log_level":"warn","tenant":{"login_client_id":"orvane:eu:acme:user_identity:saml:x","stack_domain":"m.example"},"proxy":{"http_port":1}})",
         {}, view("orvane:eu:acme:user_identity:saml:x", "m.example", "acme", 1, "warn",
                  {"loginClientId", "stackDomain", "proxyHttpPort", "logLevel"})},
        {"id, batch and ping settings never make a field managed", "",
         R"({"tenant":{"id":"t","ping_interval_secs":1,"ping_timeout_secs":2},"proxy":{"event_max_send_batch":3}})", {},
         view({}, {}, {}, 8000, "info", {})},
        {"user login ID shows its tenant", R"({"tenant":{"login_client_id":")" + user_id + R"("}})", "", {},
         view(user_id, {}, "acme", 8000, "info", {})},
        {"service ID still shows its tenant", "", "", {{"ORVANE_DESKTOP_USER_LOGIN_CLIENT_ID", service_id}},
         view(service_id, {}, "robots", 8000, "info", {})},
        {"an ID that does not parse shows no tenant", R"({"tenant":{"login_client_id":" orvane:eu:acme:user_identity:oidc:u"}})",
         "", {}, view(" orvane:eu:acme:user_identity:oidc:u", {}, {}, 8000, "info", {})},
        {"tenant id changes nothing", "", "", {{"ORVANE_TENANT_ID", "other"}}, view({}, {}, {}, 8000, "info", {})},
        {"environment port beyond u16", "", "", {{"ORVANE_PROXY_HTTP_PORT", "70000"}}, view({}, {}, {}, 70000, "info", {})},
        {"negative environment port", "", "", {{"ORVANE_PROXY_HTTP_PORT", "-1"}}, view({}, {}, {}, -1, "info", {})},
        {"environment domain and level", "", "", {{"ORVANE_STACK_DOMAIN", "e.example"}, {"ORVANE_LOG_LEVEL", "trace"}},
         view({}, "e.example", {}, 8000, "trace", {})},
    };
    for (const auto& c : cases) {
        // Both folders and all variables are reset, so a case cannot pick up values from the one
        // before.
        std::filesystem::remove_all(dir.path() / "machine");
        std::filesystem::remove_all(dir.path() / "user");
        clear_variables();
        // An empty text means that the file does not exist, not that it is empty.
        if (!c.user_file.empty()) write("Settings.json", c.user_file);
        if (!c.managed_file.empty()) write("ManagedSettings.json", c.managed_file);
        for (auto [k, v] : c.env) platform::set_env(k, v);
        auto got = load();
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().full();
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

TEST_F(LoadSettings, FailuresComeFromTheLayeredLoad) {
    const std::string managed = desktop::settings_files(paths).managed_path.str();
    write("ManagedSettings.json", "{\"log_level\":");
    auto bad_file = load();
    ASSERT_FALSE(bad_file.has_value());
    // message() is the outer line alone; the parser's reason is found in full().
    EXPECT_EQ(bad_file.error().message(), "Unable to read " + managed);
    EXPECT_NE(bad_file.error().full().find("EOF while parsing a value at line 1"), std::string::npos) << bad_file.error().full();

    // The broken file has to go first, or the load would still fail on it and not reach the
    // complaint about the variable.
    std::filesystem::remove_all(dir.path() / "machine");
    // "1e3" is refused because only digits are taken. This setting is not part of the view, but a
    // bad value still fails the whole load.
    platform::set_env("ORVANE_EVENT_MAX_SEND_BATCH", "1e3");
    auto bad_variable = load();
    ASSERT_FALSE(bad_variable.has_value());
    EXPECT_EQ(bad_variable.error().full(), "Unable to parse ORVANE_EVENT_MAX_SEND_BATCH: invalid digit found in string");
}

#ifndef _WIN32
// A FIFO in place of a settings file, with or without a writer, could hold the read
// (and a thread of the blocking pool) for ever.
TEST_F(LoadSettings, AFifoInPlaceOfAFileFailsTheLoad) {
    using namespace std::chrono_literals;
    // Each of the three files is tried with and without a writer, which makes six loads, and each
    // must fail promptly with the system's "would block" error.
    const auto files = desktop::settings_files(paths);
    // Built from the platform's own text and number, as EWOULDBLOCK is not the same everywhere.
    const std::string would_block =
        std::string(std::strerror(EWOULDBLOCK)) + " (os error " + std::to_string(EWOULDBLOCK) + ")";
    std::filesystem::create_directories(dir.path() / "machine");
    std::filesystem::create_directories(dir.path() / "user" / "Config");
    for (const auto& file : {files.default_path, files.user_path, files.managed_path}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(file.str() + (held ? ", a writer holds it open" : ", no writer"));
            orv::testing::Fifo fifo(file.native(), held);
            // There are two results to check: whether the load came back within five seconds, and
            // whether it came back with an error.
            auto r = orv::testing::returns_within(5s, [&] { return load(); }, [&] { fifo.finish("{}"); });
            // Removed before the assertions, so that the path is free for the next round's FIFO.
            std::filesystem::remove(file.native());
            ASSERT_TRUE(r) << "the load waited for the FIFO";
            ASSERT_FALSE(r->has_value());
            EXPECT_EQ(r->error().full(), "Unable to read " + file.str() + ": " + would_block);
        }
    }
}

using LoadSettingsDeathTest = LoadSettings;

// Files are read whole, whatever their size. One larger than the address space is a
// file that cannot be read: the load says so and the program goes on. The cap holds
// only in the death test's child.
TEST_F(LoadSettingsDeathTest, AFileLargerThanTheAddressSpaceFailsTheLoad) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process when an allocation fails";
#endif
    // The fixture's runtime has threads, and a plain fork carries over only the calling one. This
    // style starts the test program afresh for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto user_file = desktop::settings_files(paths).user_path;
    std::filesystem::create_directories(dir.path() / "user" / "Config");
    { std::ofstream(user_file.native()) << ""; }
    // 16 << 30 is 16 GiB, against a cap of 512 << 20, which is 512 MiB: the file is 32 times the
    // size of the whole address space allowed.
    std::filesystem::resize_file(user_file.native(), std::uintmax_t{16} << 30);  // sparse: nothing is written

    // Runs in the child. It prints the error for the pattern below to match and exits with 0 only
    // if the load failed, so a load that succeeds fails the test.
    auto load_under_the_cap = [&] {
        orv::testing::cap_address_space(std::size_t{512} << 20);
        auto view = load();
        std::fprintf(stderr, "%s\n", view ? "loaded" : view.error().full().c_str());
        // _Exit ends the child at once, without running destructors or exit handlers under the
        // cap.
        std::_Exit(view ? 1 : 0);
    };
    EXPECT_EXIT(load_under_the_cap(), ::testing::ExitedWithCode(0),
                "^Unable to read .*Settings\\.json: Not enough memory to hold the file\n$");
}
#endif

// Quotes and tabs inside texts must be escaped, and an empty stack domain must stay "" and not
// turn into null.
TEST(SettingsViewJson, WritesEveryKeyInOrder) {
    SettingsView v{"orvane:a:b:user_identity:oidc:\"q\"", "", "api.example", "b", -5, "de\tbug", {"stackDomain", "logLevel"}};
    EXPECT_EQ(settings_view_to_json(v),
              R"({"loginClientId":"orvane:a:b:user_identity:oidc:\"q\"","stackDomain":"","defaultStackDomain":"api.example",)"
              R"("tenant":"b","proxyHttpPort":-5,"logLevel":"de\tbug","managed":["stackDomain","logLevel"]})");
    // The default stack domain is a plain text and always has a value; the other single fields are
    // optional and are written as null, not left out.
    SettingsView nulls{{}, {}, "d", {}, {}, {}, {}};
    EXPECT_EQ(settings_view_to_json(nulls),
              R"({"loginClientId":null,"stackDomain":null,"defaultStackDomain":"d","tenant":null,"proxyHttpPort":null,"logLevel":null,"managed":[]})");
}

// Names whose flag is false drop out and the rest keep their order; with no flag set the list is
// empty.
TEST(ManagedFieldNames, KeepsTheSetOnesInOrder) {
    EXPECT_EQ(managed_field_names({{{"a", true}, {"b", false}, {"c", true}, {"d", false}}}),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(managed_field_names({{{"a", false}, {"b", false}, {"c", false}, {"d", false}}}).empty());
}

// ---- the update argument ----

json::Value arg(std::string_view text) { return json::canonical(*json::parse(text)); }

// Reading does not trim: " id " and "" come out as given. An absent key and a null both leave the
// field unset, while port 0 is kept as a value. The array form gives the fields by position: login
// client ID, stack domain, port, log level.
TEST(SettingsUpdateArg, ReadsObjectsAndArrays) {
    struct Case {
        std::string_view json;
        SettingsUpdate expected;
    };
    const Case cases[] = {
        {"{}", {}},
        {R"({"loginClientId":null,"stackDomain":null,"proxyHttpPort":null,"logLevel":null})", {}},
        {"[null,null,null,null]", {}},
        {R"({"loginClientId":" id ","stackDomain":"","proxyHttpPort":0,"logLevel":"debug"})", {" id ", "", 0, "debug"}},
        {R"({"proxyHttpPort":65535})", {{}, {}, 65535, {}}},
        {R"(["id","s",8080,"warn"])", {"id", "s", 8080, "warn"}},
        {R"([null,"s",null,null])", {{}, "s", {}, {}}},
        // Unknown keys and known keys in another case are skipped with their values.
        {R"({"tenant":5,"LogLevel":7,"logLevel":"x","proxyhttpport":"no"})", {{}, {}, {}, "x"}},
        // A repeated key keeps its last value.
        {R"({"logLevel":1,"logLevel":"last"})", {{}, {}, {}, "last"}},
    };
    for (const auto& c : cases) {
        auto r = settings_update_arg(arg(c.json));
        ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().full();
        EXPECT_EQ(*r, c.expected) << c.json;
    }
}

// Each complaint is looked for inside the full error text, so a case may name just a part of it.
TEST(SettingsUpdateArg, RefusesWhatIsNotAnUpdate) {
    struct Case {
        std::string_view json;
        std::string_view complaint;
    };
    // The error kind depends on how the number is held. 65536 and 18446744073709551615, the
    // largest unsigned 64-bit integer, are integers out of range and give "invalid value"; one
    // more no longer counts as an integer and gives "invalid type". 8e3 is refused as a floating
    // point number although it equals 8000.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct SettingsUpdate"},
        {R"("x")", "invalid type: string \"x\", expected struct SettingsUpdate"},
        {"5", "invalid type: integer `5`, expected struct SettingsUpdate"},
        {"true", "expected struct SettingsUpdate"},
        {R"({"proxyHttpPort":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"proxyHttpPort":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"proxyHttpPort":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected u16"},
        {R"({"proxyHttpPort":18446744073709551616})", "invalid type"},
        {R"({"proxyHttpPort":8080.5})", "invalid type: floating point `8080.5`, expected u16"},
        {R"({"proxyHttpPort":8e3})", "invalid type: floating point `8e3`, expected u16"},
        {R"({"proxyHttpPort":-0})", "invalid type"},
        {R"({"proxyHttpPort":"8080"})", "invalid type: string \"8080\", expected u16"},
        {R"({"proxyHttpPort":true})", "invalid type: boolean `true`, expected u16"},
        {R"({"loginClientId":5})", "invalid type: integer `5`, expected a string"},
        {R"({"stackDomain":[]})", "expected a string"},
        {R"({"logLevel":{}})", "expected a string"},
        // Keys are visited in byte order, so "logLevel" is reported before "proxyHttpPort".
        {R"({"proxyHttpPort":"x","logLevel":1})", "invalid type: integer `1`, expected a string"},
        {R"(["id","s",8080])", "invalid length 3, expected struct SettingsUpdate with 4 elements"},
        {"[]", "invalid length 0, expected struct SettingsUpdate with 4 elements"},
        {R"(["id","s",8080,"warn",null])", "invalid length 5, expected fewer elements in array"},
        // An element's own error comes before the length error.
        {R"(["id",5])", "invalid type: integer `5`, expected a string"},
        {R"(["id","s",70000,"warn",null])", "invalid value: integer `70000`, expected u16"},
    };
    for (const auto& c : cases) {
        auto r = settings_update_arg(arg(c.json));
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_NE(r.error().full().find(c.complaint), std::string::npos) << c.json << " gave " << r.error().full();
    }
}

}  // namespace
}  // namespace orv::app
