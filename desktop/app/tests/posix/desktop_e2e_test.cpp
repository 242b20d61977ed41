// The real orvane_desktop under WebDriver, against the stand-in agent in a profile of its
// own: the page shows what the stand-in daemons report, and a daemon action taken on the
// page runs the stand-in kvr and the page follows the new status. And its start-up
// failure without a home folder.

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/testing/kvr_standin.hpp"
#include "orvane/testing/standin.hpp"
#include "orvane/testing/support.hpp"
#include "webdriver.hpp"

extern char** environ;

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

// Runs a program to its end; its exit code, or -1.
int run(const std::filesystem::path& program, std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
}

std::string text_of(const Result<json::Value>& v) {
    if (!v) return "error: " + v.error().full();
    // The driver does not keep the order of an object's keys.
    return v->type == json::Type::string ? v->text : json::write(json::canonical(*v));
}

// One command through the page's bridge: {"ok": result} or {"error": text}.
constexpr std::string_view invoke_script = R"(
const done = arguments[arguments.length - 1];
window.__WEBSHELL__.core.invoke(arguments[0], arguments[1])
  .then((value) => done({ ok: value === undefined ? null : value }), (error) => done({ error: String(error) }));
)";

constexpr std::string_view daemon_state = "const e = document.getElementById('daemon-state'); return e ? e.textContent : null;";

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run(program("kvr"), {"start"}), 0);
        auto started = WebDriver::start();
        ASSERT_TRUE(started) << started.error().full();
        driver.emplace(std::move(*started));
        auto session = driver->open_session(program("orvane_desktop"));
        ASSERT_TRUE(session) << session.error().full();
    }
    void TearDown() override {
        driver.reset();
        (void)run(program("kvr"), {"stop"});
    }

    std::string wait_for_daemon_state(std::string_view wanted) {
        return text_of(driver->wait_for(
            daemon_state, [&](const json::Value& v) { return v.type == json::Type::string && v.text == wanted; }, 20s));
    }

    std::string invoke(std::string_view command, std::string_view args_json) {
        std::string args = "[";
        json::write_string(args, command);
        args += ",";
        args += args_json;
        args += "]";
        return text_of(driver->execute_async(invoke_script, args));
    }

    // The tool's runs that start or stop the daemons, oldest first.
    std::vector<std::string> daemon_calls() const {
        std::vector<std::string> out;
        for (auto& line : standin.calls())
            if (line == R"(["start"])" || line == R"(["stop"])") out.push_back(line);
        return out;
    }

    // The system's opener is a recorder, found first on PATH.
    static std::string opener_path(const TempDir& dir) {
        std::filesystem::create_directories(dir.path() / "bin");
        std::filesystem::create_symlink(program("webshell_record_open"), dir.path() / "bin" / "xdg-open");
        const char* path = std::getenv("PATH");
        return utf8_of(dir.path() / "bin") + ":" + (path ? path : "/usr/bin:/bin");
    }

    KvrStandin standin;
    ScopedEnv home{"USERPROFILE", utf8_of(standin.dir().path() / "home")};
    ScopedEnv path{"PATH", opener_path(standin.dir())};
    ScopedEnv open_log{"WEBSHELL_OPEN_LOG", utf8_of(standin.dir().path() / "opened.txt")};
    ScopedEnv tool{"ORVANE_KVR_PATH", utf8_of(program("kvr"))};
    std::optional<WebDriver> driver;
};

TEST_F(Desktop, ThePageShowsTheDaemonsAndDrivesThem) {
    EXPECT_EQ(wait_for_daemon_state("Running"), "Running");
    EXPECT_EQ(text_of(driver->execute("return document.title;")), "Orvane Desktop");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(text_of(driver->execute("return document.getElementById('device-name').textContent;")), host);

    // The native side through the page's own bridge.
    struct Call {
        std::string_view command, args, answer;
    };
    const Call calls[] = {
        {"app_info", "{}", R"({"ok":{"os":"linux","version":"1.37.6627"}})"},
        {"get_Status", "{}", R"({"error":"Command get_Status not found"})"},
        {"set_autostart", "{}",
         R"({"error":"invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"})"},
    };
    for (const auto& c : calls) EXPECT_EQ(invoke(c.command, c.args), c.answer) << c.command;
    // The daemons keep their logs there, so the folder exists.
    EXPECT_EQ(invoke("open_logs_folder", "{}"), R"({"ok":null})");
    EXPECT_TRUE(wait_until([&] { return !read_file(standin.dir().path() / "opened.txt").empty(); }));
    EXPECT_EQ(read_file(standin.dir().path() / "opened.txt"),
              utf8_of(standin.dir().path() / "home" / "AppData" / "Local" / "OrvaneDesktop" / "Logs") + "\n");

    const std::string status = invoke("get_status", "{}");
    EXPECT_NE(status.find(R"("credentialDaemonRunning":true,"proxyDaemonRunning":true)"), std::string::npos) << status;
    // The page asks for the auto-start state itself; the refused call switched nothing.
    for (const auto& line : standin.calls()) EXPECT_EQ(line.find("able\""), std::string::npos) << line;

    // Nothing keeps a second copy from running beside the first.
    {
        ChildProcess second(program("orvane_desktop"), {});
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(second.running());
    }

    // The page's daemon switch: off, then on again.
    ASSERT_TRUE(driver->execute("document.getElementById('daemon-toggle').click(); return null;"));
    EXPECT_EQ(wait_for_daemon_state("Not Running"), "Not Running");
    ASSERT_TRUE(driver->execute("document.getElementById('daemon-toggle').click(); return null;"));
    EXPECT_EQ(wait_for_daemon_state("Running"), "Running");
    EXPECT_EQ(daemon_calls(), (std::vector<std::string>{R"(["start"])", R"(["stop"])", R"(["start"])"}));
}

// A user that the system knows no home folder for (a uid without a passwd entry): the
// program writes the paths error and ends with 1 before any window or tray exists.
TEST(DesktopStartUp, WithoutAHomeFolderEndsWithTheErrorAndCode1) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr uid_t stranger = 54'321;
    ASSERT_EQ(getpwuid(stranger), nullptr);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const std::string binary = program("orvane_desktop").string();
    // Made before the fork: the child only calls what is safe there.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("USERPROFILE=")) env.push_back(*e);
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    // Opened here, as the test's own user: the stranger may not be able to reach the build
    // folder (a clone in a private temporary folder, say).
    const int exe = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(exe, 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        if (setgid(stranger) != 0 || setuid(stranger) != 0) _exit(90);
        fexecve(exe, argv, env.data());
        _exit(91);
    }
    close(exe);
    close(err[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "Error: Unable to determine the user's home directory.\n");
}

}  // namespace
}  // namespace orv::testing
