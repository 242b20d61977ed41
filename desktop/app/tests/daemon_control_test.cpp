// The stand-in kvr together with the stand-in daemons: what the daemon actions do is
// seen on the daemons' pipes, through the application's own clients.

#include <random>

#include "app_fixture.hpp"
#include "orvane/app/actions.hpp"
#include "orvane/app/kvr.hpp"
#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/pipes.hpp"
#include "orvane/desktop/proxy_daemon.hpp"

namespace orv::app {
namespace {

// Two draws from the random device go into the name, for example \\.\pipe\orvane-kvr-test-12-34,
// so that test runs going on at the same time do not meet on each other's pipes.
std::string unique_prefix() {
    std::random_device rd;
    return "\\\\.\\pipe\\orvane-kvr-test-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

class DaemonControl : public testing::AppFixture {
protected:
    void TearDown() override {
        // Leave no daemon behind, whatever the test did.
        std::vector<std::string> stop{"stop"};
        // TearDown runs before the fixture's members are destroyed, so the environment still names
        // this test's pipes and the stop reaches its own daemons. The result is dropped.
        block_on(rt, run_kvr(std::move(stop)));
    }

    // The state's paths are cloned and only the clone gets the test's prefix, so the state stays
    // as it was. When no name can be made, the failure is recorded and an empty string is
    // returned.
    std::string pipe(std::string_view daemon) {
        auto paths = desktop::clone_desktop_paths(state->paths);
        paths.pipe_prefix = prefix;
        auto name = desktop::NamedDaemonPipes(std::move(paths), daemon).user_pipe_name();
        EXPECT_TRUE(name);
        return name ? *name : std::string();
    }

    Result<desktop::CredentialStatus> credential_status() {
        return block_on(rt, desktop::get_credential_status(pipe(desktop::CredentialDaemonPipes::identifier)));
    }
    bool proxy_answers() {
        return block_on(rt, desktop::get_proxy_daemon_status(pipe(desktop::ProxyDaemonPipes::identifier))).has_value();
    }
    std::string pid_of(std::string_view daemon) {
        return orv::testing::read_file(standin.state() / (std::string(daemon) + ".pid"));
    }

    // Must stay declared above `pipes`: members are initialised in the order of their declaration,
    // and `pipes` reads this one.
    std::string prefix = unique_prefix();
    orv::testing::ScopedEnv pipes{"ORVANE_STANDIN_PIPE_PREFIX", prefix};
};

TEST_F(DaemonControl, StartLoginLogoutRestartStop) {
    // Nothing serves under a fresh prefix, so the answers further down can only come from the
    // daemons started here.
    ASSERT_FALSE(credential_status());
    ASSERT_FALSE(proxy_answers());

    ASSERT_EQ(call(start_daemon), CommandResult("null"));
    auto status = credential_status();
    ASSERT_TRUE(status) << status.error().full();
    EXPECT_EQ(*status, desktop::CredentialStatus{});  // nobody has logged in yet
    EXPECT_TRUE(proxy_answers());

    ASSERT_EQ(call(login), CommandResult("null"));
    status = credential_status();
    ASSERT_TRUE(status) << status.error().full();
    ASSERT_TRUE(status->token_expires_at);
    // Only a lower bound of 420 minutes is checked, which leaves room for the time that the login
    // and the status call take.
    EXPECT_GT(*status->token_expires_at, add_minutes(now_utc(), 7 * 60));
    const desktop::Tenancy tenancy{"standin-tenant", "standin.orvane.example"};
    EXPECT_EQ(status->existing_tenancy, tenancy);

    ASSERT_EQ(call(logout), CommandResult("null"));
    status = credential_status();
    ASSERT_TRUE(status) << status.error().full();
    EXPECT_EQ(status->token_expires_at, std::nullopt);
    EXPECT_EQ(status->existing_tenancy, tenancy);  // a logged-out user keeps the tenancy

    const auto first_pid = pid_of("credentiald");
    // Without this check two empty texts would compare equal below and hide a missing pid file.
    ASSERT_FALSE(first_pid.empty());
    ASSERT_EQ(call(start_daemon), CommandResult("null"));  // already running: nothing new
    EXPECT_EQ(pid_of("credentiald"), first_pid);
    ASSERT_EQ(call(restart_daemon), CommandResult("null"));
    EXPECT_NE(pid_of("credentiald"), first_pid);
    EXPECT_TRUE(credential_status());
    EXPECT_TRUE(proxy_answers());

    ASSERT_EQ(call(stop_daemon), CommandResult("null"));
    EXPECT_FALSE(credential_status());
    EXPECT_FALSE(proxy_answers());
    EXPECT_FALSE(std::filesystem::exists(standin.state() / "credentiald.pid"));
    EXPECT_FALSE(std::filesystem::exists(standin.state() / "proxyd.pid"));
    // Stopping what is not running is no failure.
    EXPECT_EQ(call(stop_daemon), CommandResult("null"));
}

TEST_F(DaemonControl, StartFailsWithATextWhenADaemonCannotServe) {
    // A pipe name longer than any system allows.
    orv::testing::ScopedEnv too_long("ORVANE_STANDIN_PIPE_PREFIX", "\\\\.\\pipe\\" + std::string(400, 'x'));
    // The prefix alone is 409 characters long: 9 for the pipe root and 400 for the filler.
    auto r = call(start_daemon);
    ASSERT_FALSE(r);
    // Only the start of the text is fixed; which daemon gives up, and with what reason, is left
    // open.
    EXPECT_TRUE(r.error().starts_with("The stand-in ")) << r.error();
    EXPECT_FALSE(std::filesystem::exists(standin.state() / "credentiald.pid"));
}

}  // namespace
}  // namespace orv::app
