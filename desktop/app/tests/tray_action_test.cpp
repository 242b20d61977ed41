#include "orvane/app/tray.hpp"

#include <fstream>

#include "app_fixture.hpp"
#include "shell_recorder.hpp"

namespace orv::app {
namespace {

using testing::RecordingShell;

class TrayAction : public testing::AppFixture {
protected:
    std::vector<std::string> run(std::string id) {
        auto shell = std::make_shared<RecordingShell>();
        block_on(rt, run_tray_action(ctx(), shell, std::move(id)));
        return shell->log();
    }
    // Replaces the whole file, and creates its directory first because a test may start without
    // one.
    void write_user_settings(std::string_view text) {
        std::filesystem::path file = std::filesystem::path(state->paths.user_config_dir.native()) / "Settings.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // A member, so it covers the whole of each test: the client ID can then come only from the
    // settings file.
    orv::testing::ScopedEnv no_client_id{"ORVANE_DESKTOP_USER_LOGIN_CLIENT_ID", std::nullopt};
};

constexpr std::string_view client_id = "orvane:api.orvane.io:acme:user_identity:oidc:0b5f1d8e-6f7a-4c2b-9d3e-2a1b0c9d8e7f";

TEST_F(TrayAction, LoginWithoutAClientIdAsksForSetupAndRunsNoTool) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;  // the user's Settings.json, when there is one
    };
    // The order matters: a written file stays for the next case, so the one without settings has
    // to come first.
    const Case cases[] = {
        {"no settings at all", std::nullopt},
        {"settings without a client ID", R"({"log_level":"debug"})"},
        {"settings that do not read", "{ not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.settings) write_user_settings(*c.settings);
        EXPECT_EQ(run("login"), (std::vector<std::string>{"show", "emit setup-required null"}));
        EXPECT_TRUE(standin.calls().empty());
    }
}

TEST_F(TrayAction, AnyClientIdLetsTheLoginRun) {
    write_user_settings(std::string(R"({"tenant":{"login_client_id":")") + std::string(client_id) + R"("}})");
    EXPECT_EQ(run("login"), std::vector<std::string>{});
    // Its text is not checked here: a client ID the page would refuse still logs in.
    write_user_settings(R"({"tenant":{"login_client_id":"not one"}})");
    EXPECT_EQ(run("login"), std::vector<std::string>{});
    EXPECT_EQ(standin.calls(), (std::vector<std::string>{R"(["login"])", R"(["login"])"}));
}

TEST_F(TrayAction, AFailedToolRunShowsTheWindowWithItsText) {
    standin.hooks(R"({"stop":{"exit":1,"stderr":"  cannot \"stop\"\n"},"start":{"exit":0,"stdout":"fine"},)"
                  R"("logout":{"exit":4,"stdout":"not logged in"}})");
    struct Case {
        const char* id;
        std::vector<std::string> log;
    };
    // The error text is trimmed and then quoted as JSON, and the standard output stands in when
    // there is no error text, as for logout. A run that exits with 0 stays silent whatever it
    // prints.
    const Case cases[] = {
        {"stop", {"show", R"(emit action-failed "cannot \"stop\"")"}},
        {"start", {}},
        {"logout", {"show", R"(emit action-failed "not logged in")"}},
        {"open", {}},
        {"daemon_status", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.id), c.log) << c.id;
    EXPECT_EQ(standin.calls(), (std::vector<std::string>{R"(["stop"])", R"(["start"])", R"(["logout"])"}));
}

}  // namespace
}  // namespace orv::app
