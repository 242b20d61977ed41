// The test application as a program of its own, for what needs a process:
// storage kept across two runs, start-up failures, and WebDriver.
//
//   webshell_testapp                       shows "main" and runs until closed
//   webshell_testapp --storage-write TEXT  stores TEXT in the page's local storage
//   webshell_testapp --storage-read        prints what the local storage holds
//   webshell_testapp --fail-setup          a setup hook that fails
#include <cstdio>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "testapp_context.hpp"

namespace ws = webshell;

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    auto record = std::make_shared<ws::testing::Record>();
    auto builder = ws::testing::test_builder(record);
    if (mode == "--fail-setup") {
        builder.setup([](ws::App&) -> orv::Result<void> { return orv::fail("the tray is missing", orv::Error("no bus")); });
    } else if (mode != "--storage-write" && mode != "--storage-read") {
        builder.setup([](ws::App& app) -> orv::Result<void> {
            if (auto main = app.window("main")) (void)main->show();
            return {};
        });
    }
    auto app = builder.build(testapp_context());
    if (!app) {
        std::fprintf(stderr, "Error: %s\n", app.error().full().c_str());
        return 1;
    }

    if (mode == "--storage-write" || mode == "--storage-read") {
        if (auto started = app->start(); !started) return 101;
        auto main = app->window("main");
        if (!main || !ws::testing::wait_loaded(*main)) return 3;
        std::string body = mode == "--storage-read" ? "return localStorage.getItem('kept');"
                                                    : "localStorage.setItem('kept', text); return localStorage.getItem('kept');";
        std::string script = mode == "--storage-write" && argc > 2
                                 ? "const text = " + [&] {
                                       std::string s;
                                       orv::json::write_string(s, argv[2]);
                                       return s;
                                   }() + ";" + body
                                 : body;
        auto result = ws::testing::eval(*main, script);
        if (!result) {
            std::fprintf(stderr, "script failed: %s\n", result.error().full().c_str());
            return 4;
        }
        std::printf("%s\n", result->c_str());
        std::fflush(stdout);
        app->exit(0);
    }
    return app->run();
}
