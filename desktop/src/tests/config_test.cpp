/*
 * Checks how the desktop configuration is put together from layers whose fields are all optional.
 * The tests start with the parts, one JSON text read by parse_config_layer, the environment
 * variables, the built-in defaults and merge_layer, and end with load_desktop_config over real
 * files in a temporary folder. From weakest to strongest the layers are the defaults, the default
 * file, the user file, the environment, the caller's extra layer and the managed file. An unset
 * field leaves the lower value alone, and one bad variable or file fails the whole load.
 */
#include "orvane/desktop/config.hpp"

#include <gtest/gtest.h>

#include "orvane/testing/support.hpp"

namespace orv::desktop {
namespace {

using platform::NativeString;

// Turns each char into one native unit, which is right for ASCII alone: where the native unit is
// wide, the two bytes of an accented letter would become two separate units.
NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

// A name listed twice keeps its later value, because the subscript assignment overwrites.
EnvironmentMap env_of(std::initializer_list<std::pair<std::string_view, std::string_view>> vars) {
    EnvironmentMap env;
    for (auto [k, v] : vars) env[native(k)] = native(v);
    return env;
}

// The order, port and then batch, is also that of the JSON array form, so [1,2] equals proxy(1,
// 2).
DesktopProxyConfig proxy(std::optional<std::int64_t> port, std::optional<std::int64_t> batch = std::nullopt) {
    return {port, batch};
}

// Leaves the other four fields unset. An empty domain still counts as a set value, which differs
// from no domain at all.
DesktopTenantConfig tenant_with_domain(std::string domain) {
    DesktopTenantConfig t;
    t.stack_domain = std::move(domain);
    return t;
}

// ---- the JSON rules of one layer file ----

TEST(ParseConfigLayer, AcceptsObjectsAndArrays) {
    struct Case {
        std::string_view json;
        DesktopConfigLayer expected;
    };
    // In order: stack domain, id, login client ID, ping interval, ping timeout. Both the array
    // form and the object form below must give this value, and the -6 shows that the reader does
    // not check ranges.
    DesktopTenantConfig full_tenant{"stack", "tid", "cid", 5, -6};
    // A null and a missing key both leave the field unset, while an empty text sets it. The array
    // form goes by position, so [null,[8080,null],null] sets nothing but the port. Numbers may
    // span the whole signed 64-bit range, and a port of -1 passes too.
    const Case cases[] = {
        {"{}", {}},
        {" \t\r\n{}\n\t \r", {}},
        {R"({"log_level":"debug","proxy":{"http_port":-1},"tenant":{"stack_domain":""}})",
         {"debug", proxy(-1), tenant_with_domain("")}},
        {R"({"log_level":null,"proxy":null,"tenant":null})", {}},
        {R"({"proxy":{"http_port":null,"event_max_send_batch":7}})", {std::nullopt, proxy(std::nullopt, 7), std::nullopt}},
        {"[null,[8080,null],null]", {std::nullopt, proxy(8080), std::nullopt}},
        {R"(["a\tb\u00e9",[1,2],["stack","tid","cid",5,-6]])", {"a\tb\xC3\xA9", proxy(1, 2), full_tenant}},
        {R"({"tenant":{"stack_domain":"stack","id":"tid","login_client_id":"cid","ping_interval_secs":5,"ping_timeout_secs":-6}})",
         {std::nullopt, std::nullopt, full_tenant}},
        // Unknown keys, also ones that differ only in case, are skipped with their values.
        {R"({"LOG_LEVEL":"x","Log_Level":{"a":[1,2.5,null]},"extra":[{}],"log_level":"warn"})", {"warn", {}, {}}},
        // A skipped value need only be well-formed JSON, which an escaped lone surrogate is.
        {R"({"note":"\ud800","log_level":"x"})", {"x", {}, {}}},
        {R"({"Log_Level":["\udc00",{"\udfff":"\ud800\u0041"}],"tenant":{"note":"\ud800","id":"\ud83d\ude00"}})",
         {std::nullopt, std::nullopt, DesktopTenantConfig{std::nullopt, "\xF0\x9F\x98\x80", std::nullopt, std::nullopt, std::nullopt}}},
        {R"({"proxy":{"http_port":-9223372036854775808,"event_max_send_batch":9223372036854775807}})",
         {std::nullopt, proxy(INT64_MIN, INT64_MAX), std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = parse_config_layer(c.json);
        ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().full();
        EXPECT_EQ(*r, c.expected) << c.json;
    }
}

// The complaints follow the reader's wording, and several name the struct that was expected, which
// shows at which level of nesting the reading stopped.
TEST(ParseConfigLayer, RefusesWhatIsNotALayer) {
    struct Case {
        std::string_view json;
        std::string_view complaint;  // part of the reader's message
    };
    const Case cases[] = {
        {"", "EOF while parsing a value"},
        {" \n\t", "EOF while parsing a value"},
        {"\xEF\xBB\xBF{}", "at line 1 column 1"},
        {"{} {}", "trailing characters"},
        {"{}x", "trailing characters"},
        {"null", "invalid type: null, expected struct DesktopConfigLayer"},
        {"\"x\"", "expected struct DesktopConfigLayer"},
        {"8000", "expected struct DesktopConfigLayer"},
        {"true", "expected struct DesktopConfigLayer"},
        {"false", "expected struct DesktopConfigLayer"},
        {R"({"proxy":"x"})", "expected struct DesktopProxyConfig"},
        {R"({"tenant":5})", "expected struct DesktopTenantConfig"},
        {"[null,null]", "invalid length 2, expected struct DesktopConfigLayer with 3 elements"},
        {"[]", "invalid length 0, expected struct DesktopConfigLayer with 3 elements"},
        {"[null,null,null,null]", "trailing characters"},
        {"[null,null,null,]", "trailing comma"},
        {R"({"proxy":[1]})", "invalid length 1, expected struct DesktopProxyConfig with 2 elements"},
        {R"({"tenant":[null,null,null,null]})", "invalid length 4, expected struct DesktopTenantConfig with 5 elements"},
        {R"({"log_level":null,"log_level":"a"})", "duplicate field `log_level`"},
        {R"({"proxy":{"http_port":1,"http_port":1}})", "duplicate field `http_port`"},
        {R"({"unknown":[1,}})", "at line 1"},
        {R"({"log_level":5})", "invalid type: integer `5`, expected a string"},
        {R"({"log_level":["info"]})", "invalid type"},
        {"{\"log_level\":\"\xFF\"}", "at line 1"},
        {"{\"\xC3\":1}", "at line 1"},
        {R"({"tenant":{"id":true}})", "invalid type"},
        {R"({"proxy":{"http_port":8000.0}})", "invalid type: floating point `8000.0`"},
        {R"({"proxy":{"http_port":8e3}})", "invalid type: floating point `8e3`"},
        {R"({"proxy":{"http_port":-0}})", "-0"},
        {R"({"proxy":{"http_port":"8000"}})", "invalid type: string \"8000\""},
        {R"({"proxy":{"http_port":9223372036854775808}})", "9223372036854775808"},
        {R"({"proxy":{"http_port":-9223372036854775809}})", "-9223372036854775809"},
        {R"({"proxy":{"event_max_send_batch":true}})", "invalid type: boolean `true`"},
        {R"({"tenant":{"ping_timeout_secs":[]}})", "invalid type"},
        {R"({"tenant":{"ping_interval_secs":{}}})", "invalid type"},
        // Texts read into fields are refused.
        {R"({"log_level":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"tenant":{"id":"\udc00"}})", "lone trailing surrogate in hex escape at line 1 column 24"},
        {R"({"proxy":{"http_port":"\ud800"}})", "lone leading surrogate in hex escape at line 1 column 30"},
        {R"({"\ud800":1})", "lone leading surrogate in hex escape at line 1 column 9"},
        {R"({"unknown":"\ud8"})", "invalid escape at line 1 column 17"},
    };
    for (const auto& c : cases) {
        auto r = parse_config_layer(c.json);
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_NE(r.error().full().find(c.complaint), std::string::npos) << c.json << " gave " << r.error().full();
        // Each refusal must also carry a position, including those whose listed complaint does not
        // mention one.
        EXPECT_NE(r.error().full().find(" at line "), std::string::npos) << r.error().full();
    }
}

// ---- the environment layer ----

TEST(EnvInteger, FollowsTheIntegerTextRule) {
    // The four texts that a bad integer can give. Accepted is one optional sign followed by at
    // least one ASCII digit and nothing else, so blanks, separators, a hex prefix and a decimal
    // point all count as invalid digits. Leading zeros are allowed and do not mean octal: 007 is
    // 7.
    const std::string empty = "cannot parse integer from empty string";
    const std::string digit = "invalid digit found in string";
    const std::string large = "number too large to fit in target type";
    const std::string small = "number too small to fit in target type";
    struct Case {
        std::string_view text;
        std::expected<std::int64_t, std::string> expected;
    };
    // For 922337203685477580x no overflow has been met when the x is reached, because a digit up
    // to 7 could still follow those 18 digits within 64 bits. Twenty nines have already overflowed
    // at the nineteenth, so there the x no longer matters. The sign decides between too large and
    // too small. Unlike the JSON reader, this one takes -0 and gives 0.
    const Case cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"-0", 0},
        {"-000", 0},
        {"+0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::unexpected(empty)},
        {"+", std::unexpected(digit)},
        {"-", std::unexpected(digit)},
        {" 1", std::unexpected(digit)},
        {"1 ", std::unexpected(digit)},
        {"++1", std::unexpected(digit)},
        {"+-1", std::unexpected(digit)},
        {"1_000", std::unexpected(digit)},
        {"1,000", std::unexpected(digit)},
        {"0x10", std::unexpected(digit)},
        {"8000.0", std::unexpected(digit)},
        {"\xD9\xA1", std::unexpected(digit)},  // a non-ASCII digit
        {"9223372036854775808", std::unexpected(large)},
        {"-9223372036854775809", std::unexpected(small)},
        {"99999999999999999999", std::unexpected(large)},
        // The first problem met decides: a non-digit near the limit, an overflow before a non-digit.
        {"922337203685477580x", std::unexpected(digit)},
        {"99999999999999999999x", std::unexpected(large)},
        {"-99999999999999999999x", std::unexpected(small)},
    };
    // Compares the whole expected object, so a right refusal with the wrong reason fails as well.
    for (const auto& c : cases) EXPECT_EQ(parse_env_integer(c.text), c.expected) << c.text;
}

TEST(EnvConfigLayer, ReadsTheEightVariables) {
    // Only the integers are parsed, and none is checked for range: port 70000 and an interval of
    // -1 go through. The blanks around the stack domain are kept, the empty tenant ID is a set
    // value, and the unrelated name has no effect.
    auto layer = env_config_layer(env_of({
        {"ORVANE_LOG_LEVEL", "trace"},
        {"ORVANE_PROXY_HTTP_PORT", "70000"},
        {"ORVANE_EVENT_MAX_SEND_BATCH", "+5"},
        {"ORVANE_TENANT_GRPC_PING_INTERVAL_SECS", "-1"},
        {"ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS", "0"},
        {"ORVANE_STACK_DOMAIN", " stack.example "},
        {"ORVANE_TENANT_ID", ""},
        {"ORVANE_DESKTOP_USER_LOGIN_CLIENT_ID", "orvane:s:t:user_identity:oidc:u"},
        {"ORVANE_UNRELATED", "x"},
    }));
    ASSERT_TRUE(layer.has_value()) << layer.error().full();
    EXPECT_EQ(*layer, (DesktopConfigLayer{"trace", proxy(70000, 5),
                                          DesktopTenantConfig{" stack.example ", "", "orvane:s:t:user_identity:oidc:u", -1, 0}}));
}

TEST(EnvConfigLayer, SeesOnlyExactNamesAndUnicodeValues) {
#ifdef _WIN32
    // A high surrogate with no partner makes the UTF-16 text malformed.
    const NativeString bad = std::wstring(L"80") + wchar_t(0xD800);
#else
    // The byte FF cannot occur in UTF-8.
    const NativeString bad = "80\xFF";
#endif
    // If names were matched without regard to case, debug would turn up as the log level and the x
    // would fail as a bad port.
    EnvironmentMap env = env_of({{"orvane_log_level", "debug"}, {"Orvane_Proxy_Http_Port", "x"}});
    // A value that cannot be turned into Unicode text is treated as not set. It gives no integer
    // error even though it is no number, and the same holds for the text field below.
    env[native("ORVANE_PROXY_HTTP_PORT")] = bad;
    env[native("ORVANE_STACK_DOMAIN")] = bad;
    auto layer = env_config_layer(env);
    ASSERT_TRUE(layer.has_value()) << layer.error().full();
    // proxy and tenant are there even with nothing in them; log_level is not.
    EXPECT_EQ(*layer, (DesktopConfigLayer{std::nullopt, DesktopProxyConfig{}, DesktopTenantConfig{}}));
}

// The lookup order is port, batch, ping interval, ping timeout. The cases pin it pair by pair:
// where interval and timeout are both bad, the interval is reported although the timeout is listed
// first in the table.
TEST(EnvConfigLayer, TheFirstBadIntegerInLookupOrderFails) {
    struct Case {
        EnvironmentMap env;
        std::string message;
    };
    const Case cases[] = {
        {env_of({{"ORVANE_PROXY_HTTP_PORT", " 8000"}, {"ORVANE_EVENT_MAX_SEND_BATCH", ""}}),
         "Unable to parse ORVANE_PROXY_HTTP_PORT: invalid digit found in string"},
        {env_of({{"ORVANE_PROXY_HTTP_PORT", ""}}), "Unable to parse ORVANE_PROXY_HTTP_PORT: cannot parse integer from empty string"},
        {env_of({{"ORVANE_EVENT_MAX_SEND_BATCH", "1e3"}, {"ORVANE_TENANT_GRPC_PING_INTERVAL_SECS", "x"}}),
         "Unable to parse ORVANE_EVENT_MAX_SEND_BATCH: invalid digit found in string"},
        {env_of({{"ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS", "-99999999999999999999"}, {"ORVANE_TENANT_GRPC_PING_INTERVAL_SECS", "9999999999999999999"}}),
         "Unable to parse ORVANE_TENANT_GRPC_PING_INTERVAL_SECS: number too large to fit in target type"},
        {env_of({{"ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS", "-99999999999999999999"}}),
         "Unable to parse ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS: number too small to fit in target type"},
    };
    for (const auto& c : cases) {
        auto layer = env_config_layer(c.env);
        ASSERT_FALSE(layer.has_value()) << c.message;
        EXPECT_EQ(layer.error().message(), c.message);
        // The reason is part of the message itself, so there is no cause. File errors differ: they
        // keep the reader's complaint as a separate cause.
        EXPECT_EQ(layer.error().cause(), nullptr);
    }
}

// ---- defaults and merge ----

TEST(MergeLayer, UpperFieldsReplaceLowerOnesAndNothingIsCleared) {
    struct Case {
        std::string_view name;
        DesktopConfigLayer lower, upper, expected;
    };
    // With upper_tenant on top, the id becomes new and the interval 5, while low.example, cid and
    // the timeout of 60 stay, because the upper layer leaves those unset.
    DesktopTenantConfig lower_tenant{"low.example", "tid", "cid", 60, 60};
    DesktopTenantConfig upper_tenant{std::nullopt, "new", std::nullopt, 5, std::nullopt};
    // A lower layer without a proxy or tenant takes over the upper one as it stands, unset fields
    // included. An upper proxy with nothing in it must not wipe out the lower one.
    const Case cases[] = {
        {"empty upper", builtin_defaults(), {}, builtin_defaults()},
        {"text replaced, also by empty text", {"info", {}, {}}, {"", {}, {}}, {"", {}, {}}},
        {"lower without proxy takes a copy", {}, {std::nullopt, proxy(1), std::nullopt}, {std::nullopt, proxy(1), std::nullopt}},
        {"proxy fields one by one", {std::nullopt, proxy(8000, 250), std::nullopt}, {std::nullopt, proxy(std::nullopt, 9), std::nullopt},
         {std::nullopt, proxy(8000, 9), std::nullopt}},
        {"empty upper proxy changes nothing", {std::nullopt, proxy(8000, 250), std::nullopt}, {std::nullopt, DesktopProxyConfig{}, std::nullopt},
         {std::nullopt, proxy(8000, 250), std::nullopt}},
        {"tenant fields one by one", {std::nullopt, std::nullopt, lower_tenant}, {std::nullopt, std::nullopt, upper_tenant},
         {std::nullopt, std::nullopt, DesktopTenantConfig{"low.example", "new", "cid", 5, 60}}},
        {"lower without tenant takes a copy", {}, {std::nullopt, std::nullopt, upper_tenant}, {std::nullopt, std::nullopt, upper_tenant}},
    };
    for (const auto& c : cases) {
        // merge_layer changes its first argument in place, so the case's own value is copied to
        // keep the table as written.
        DesktopConfigLayer lower = c.lower;
        const DesktopConfigLayer upper = c.upper;
        merge_layer(lower, upper);
        EXPECT_EQ(lower, c.expected) << c.name;
        // The upper layer must come out untouched; a merge that moved its texts out would show
        // here.
        EXPECT_EQ(upper, c.upper) << c.name;
    }
}

// The five are the log level, the port, the batch size and the two ping times. Stack domain,
// tenant ID and login client ID have no default and stay unset until some layer gives them.
TEST(BuiltinDefaults, SetFiveFields) {
    EXPECT_EQ(builtin_defaults(), (DesktopConfigLayer{"info", proxy(8000, 250),
                                                      DesktopTenantConfig{std::nullopt, std::nullopt, std::nullopt, 60, 60}}));
}

// ---- the layered load over real files ----

struct Load : ::testing::Test {
    // The order of these members matters: paths is built from dir, and files from paths. Each test
    // gets a new fixture, and with it its own TempDir object.
    orv::testing::TempDir dir;
    Runtime rt{1, 1};
    DesktopPaths paths{*platform::to_utf8_path(dir.path() / "machine"), *platform::to_utf8_path(dir.path() / "user"),
                       *platform::to_utf8_path(dir.path() / "logs"), "\\\\.\\pipe\\test"};
    SettingsFiles files = settings_files(paths);

    // Settings.json goes to the user folder and any other name to the machine folder. Tests remove
    // both folders between cases, so this relies on dir.write creating the folder again.
    void write(std::string_view file, std::string_view content) {
        const std::string_view folder = file == "Settings.json" ? "user" : "machine";
        dir.write(std::filesystem::path(std::string(folder)) / std::string(file), content);
    }
    // Waits for the load to finish before returning. The default empty environment is a temporary
    // that lives until the caller's full expression ends, so it outlasts the coroutine.
    Result<DesktopConfigLayer> load(const EnvironmentMap& env = {}, std::optional<DesktopConfigLayer> extra = {}) {
        return block_on(rt, load_desktop_config(rt.blocking(), files, env, std::move(extra)));
    }
};

TEST_F(Load, SettingsFilesLieInTheTwoConfigFolders) {
    // The expected paths are joined with the platform's own separator, since it differs between
    // Windows and Linux.
    const char s = platform::path_separator;
    const std::string machine = paths.machine_config_dir.str();
    const std::string user = paths.user_config_dir.str();
    EXPECT_EQ(files.default_path.str(), machine + s + "DefaultSettings.json");
    EXPECT_EQ(files.managed_path.str(), machine + s + "ManagedSettings.json");
    EXPECT_EQ(files.user_path.str(), user + s + "Settings.json");
}

TEST_F(Load, NoFilesAndNoVariablesGiveTheDefaults) {
    // Neither folder has been written to here, so absent files must count as empty layers and not
    // as errors.
    auto r = load();
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_EQ(*r, builtin_defaults());
}

TEST_F(Load, LayersWinInTheirOrder) {
    struct Case {
        std::string_view name;
        std::string_view default_file, user_file, managed_file;
        EnvironmentMap env;
        std::optional<DesktopConfigLayer> extra;
        DesktopConfigLayer expected;
    };
    // Builds the expected result from the defaults plus the fields a case changes; an empty level
    // or port keeps the default. Writing through proxy and tenant is valid because
    // builtin_defaults fills both.
    auto with = [](std::optional<std::string> level, std::optional<std::int64_t> port, DesktopTenantConfig tenant = {}) {
        DesktopConfigLayer l = builtin_defaults();
        if (level) l.log_level = level;
        if (port) l.proxy->http_port = port;
        merge_tenant_config(*l.tenant, tenant);
        return l;
    };
    // Port 7 differs from the 2 given by the environment and the 3 given by the managed file, so
    // the number in the result tells which layer won.
    DesktopConfigLayer extra_port{std::nullopt, proxy(7), std::nullopt};
    // An empty text in a file column means that the file is not written. The port cases settle the
    // order in steps: 2 from the environment beats 1 from the user file, 7 from the extra layer
    // beats 2, and 3 from the managed file beats both 2 and 7. In the last case +0080 is read as
    // 80 and -0 as 0.
    const Case cases[] = {
        {"null in a higher file keeps the lower value", R"({"log_level":"debug"})", R"({"log_level":null})", "", {}, {},
         with("debug", {})},
        {"managed null proxy keeps the lower port", "", R"({"proxy":{"http_port":1}})", R"({"proxy":null})", {}, {}, with({}, 1)},
        {"user file sets only the domain", R"({"tenant":{"id":"t1"}})", R"({"tenant":{"stack_domain":"s.example"}})", "", {}, {},
         with({}, {}, DesktopTenantConfig{"s.example", "t1", std::nullopt, std::nullopt, std::nullopt})},
        {"environment beats the user file", "", R"({"proxy":{"http_port":1}})", "", env_of({{"ORVANE_PROXY_HTTP_PORT", "2"}}), {},
         with({}, 2)},
        {"managed beats the environment", "", "", R"({"proxy":{"http_port":3}})", env_of({{"ORVANE_PROXY_HTTP_PORT", "2"}}), {},
         with({}, 3)},
        {"extra between environment and managed", "", "", "", env_of({{"ORVANE_PROXY_HTTP_PORT", "2"}}), extra_port, with({}, 7)},
        {"managed beats extra", "", "", R"({"proxy":{"http_port":3}})", {}, extra_port, with({}, 3)},
        {"empty variable is a set value", R"({"log_level":"debug"})", "", "", env_of({{"ORVANE_LOG_LEVEL", ""}}), {}, with("", {})},
        {"managed beats the empty variable", "", "", R"({"log_level":"error"})", env_of({{"ORVANE_LOG_LEVEL", ""}}), {},
         with("error", {})},
        {"array form", "", "[null,[8080,null],null]", "", {}, {}, with({}, 8080)},
        {"a skipped value holds a lone surrogate", "", R"({"note":"\ud800","log_level":"x"})", "", {}, {}, with("x", {})},
        {"sign and zeros", "", "", "", env_of({{"ORVANE_PROXY_HTTP_PORT", "+0080"}, {"ORVANE_EVENT_MAX_SEND_BATCH", "-0"}}), {},
         [&] { auto l = with({}, 80); l.proxy->event_max_send_batch = 0; return l; }()},
    };
    for (const auto& c : cases) {
        // Files left by the case before would otherwise still be there and act as layers in this
        // one.
        std::filesystem::remove_all(dir.path() / "machine");
        std::filesystem::remove_all(dir.path() / "user");
        if (!c.default_file.empty()) write("DefaultSettings.json", c.default_file);
        if (!c.user_file.empty()) write("Settings.json", c.user_file);
        if (!c.managed_file.empty()) write("ManagedSettings.json", c.managed_file);
        auto r = load(c.env, c.extra);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().full();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST_F(Load, FailuresNameTheirSourceInOrder) {
    struct Case {
        std::string_view name;
        std::string_view default_file, user_file, managed_file;
        EnvironmentMap env;
        std::string message;      // the outermost message
        std::string_view cause;   // part of the cause, empty when there is none
    };
    // The outer message names the file by its full path, so it must be built from the fixture's
    // paths.
    const std::string def = "Unable to read " + files.default_path.str();
    const std::string user = "Unable to read " + files.user_path.str();
    const std::string managed = "Unable to read " + files.managed_path.str();
    // Several sources are broken at once to show which one is reported. A lone bracket in all
    // three files together with a bad port gives the error of the variable, so the environment is
    // read before the files. In the last case the surrogate in note is skipped, and the one in
    // log_level fills columns 31 to 36 and is reported at 37.
    const Case cases[] = {
        {"bad variable before any file", "[", "[", "[", env_of({{"ORVANE_PROXY_HTTP_PORT", "x"}}),
         "Unable to parse ORVANE_PROXY_HTTP_PORT: invalid digit found in string", ""},
        {"default before user", "[", "[", "", {}, def, "at line 1"},
        {"user before managed", "{}", "null", "[", {}, user, "invalid type: null, expected struct DesktopConfigLayer"},
        {"managed", "", "", R"({"log_level":1})", {}, managed, "invalid type"},
        {"a broken file fails even when higher layers override it", R"({"proxy":{"http_port":8e3}})", "",
         R"({"proxy":{"http_port":1}})", {}, def, "floating point `8e3`"},
        {"empty file is not an absent layer", "", "", "", {}, user, "EOF while parsing a value"},
        {"byte-order mark", "", "\xEF\xBB\xBF{}", "", {}, user, "at line 1 column 1"},
        {"two values", "", "{} []", "", {}, user, "trailing characters"},
        {"two elements", "", "[null,null]", "", {}, user, "struct DesktopConfigLayer with 3 elements"},
        {"a lone surrogate in a field", "", R"({"note":"\ud800","log_level":"\udc00"})", "", {}, user,
         "lone trailing surrogate in hex escape at line 1 column 37"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.path() / "machine");
        std::filesystem::remove_all(dir.path() / "user");
        if (!c.default_file.empty()) write("DefaultSettings.json", c.default_file);
        // An empty text in the table stands for no file, so the one case that needs a file of zero
        // bytes is picked out by its name. Renaming that case means changing this line too.
        if (c.name == std::string_view("empty file is not an absent layer")) write("Settings.json", "");
        else if (!c.user_file.empty()) write("Settings.json", c.user_file);
        if (!c.managed_file.empty()) write("ManagedSettings.json", c.managed_file);
        auto r = load(c.env);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
        if (c.cause.empty()) {
            EXPECT_EQ(r.error().cause(), nullptr) << c.name;
        } else {
            ASSERT_NE(r.error().cause(), nullptr) << c.name;
            EXPECT_NE(r.error().cause()->message().find(c.cause), std::string::npos) << c.name << ": " << r.error().full();
            // The full text is exactly the two messages joined, so nothing further hangs below the
            // reader's complaint.
            EXPECT_EQ(r.error().full(), c.message + ": " + r.error().cause()->message());
        }
    }
}

TEST_F(Load, AFolderInPlaceOfTheFileFailsAndAMissingFolderDoesNot) {
    // Something with the right name exists but cannot be read as a file. That must be an error and
    // not pass for an absent layer.
    std::filesystem::create_directories(dir.path() / "user" / "Settings.json");
    auto r = load();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Unable to read " + files.user_path.str());
    ASSERT_NE(r.error().cause(), nullptr);
    // Takes away the temporary root as well, so the files and the folders above them are missing
    // together.
    std::filesystem::remove_all(dir.path());
    EXPECT_TRUE(load().has_value());
}

}  // namespace
}  // namespace orv::desktop
