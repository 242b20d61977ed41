#pragma once
// Driving the test application from a test: the main loop, scripts in its pages,
// and the application itself (commands, hooks, opener) built from its context.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"
#include "webshell/app.hpp"

namespace webshell::testing {

using namespace std::chrono_literals;

// Iterates the main context until `done` holds or the time is up; whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);
void pump_for(std::chrono::milliseconds time);

// Runs an async function body in the window's page and gives its result as JSON
// ("null" for undefined); a thrown value or a timeout is the error.
// `world` names an isolated script world; empty is the page's own.
orv::Result<std::string> eval(const Window& window, std::string_view body, std::chrono::milliseconds timeout = 15s,
                              std::string_view world = {});

// Waits until the window's page has loaded.
bool wait_loaded(const Window& window, std::chrono::milliseconds timeout = 15s);
// Loads `path` of the application's origin in the window and waits for it.
bool load(const Window& window, std::string_view path, std::chrono::milliseconds timeout = 15s);

// A page as the web view received it.
struct Received {
    unsigned status = 0;
    std::string mime;
    std::string policy;  // the Content-Security-Policy header; empty when absent
    std::string body;
};
// Fetches `path` of the application's origin from the window's page (which must be
// one of the application's) and gives the response, its body as text.
orv::Result<Received> receive(const Window& window, std::string_view path);

// A file of the test application's source folder (webshell/tests/app/...).
std::string app_file(std::string_view relative);

// The CSP hash source of a script text: 'sha256-' and the Base64 digest, with CR LF
// counted as LF.
std::string hash_source(std::string_view script);

// Runs a program to its end with the extra environment entries ("NAME=value").
struct Finished {
    int exit_code = -1;
    std::string out;
    std::string err;
};
Finished run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// What the test application saw; its managed state.
struct Record {
    std::mutex mutex;
    std::vector<std::string> close_requests;  // window labels
    std::vector<std::string> commands;        // names its handler took
};

// The test application: its commands ("echo", "fail", "from_thread", "emit",
// "emit_from_thread", "greet", "window_label", "text_of_size", and "drop", which
// takes a call and never answers it), a window-event hook that hides a window on a
// close request instead of closing it, and the opener plug-in using `open_program`.
Builder test_builder(std::shared_ptr<Record> record, std::string open_program = "xdg-open");

// One started test application per test program, shared by its tests: built from
// `context` on first use, its windows created and their pages loaded. Null (with
// the reason on standard error) when it cannot start.
App* shared_app(const Context& context, std::string open_program = "xdg-open");
Record& shared_record();

}  // namespace webshell::testing
