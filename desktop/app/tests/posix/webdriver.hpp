#pragma once
// A small WebDriver client for WebKitWebDriver: starts the driver on a free local port,
// opens a session that launches a WebKitGTK program, and runs scripts in its page.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"

namespace orv::testing {

class WebDriver {
public:
    // Starts /usr/bin/WebKitWebDriver and waits until it answers.
    static Result<WebDriver> start();
    WebDriver(WebDriver&& other) noexcept;
    WebDriver& operator=(WebDriver&&) = delete;
    ~WebDriver();

    // A session whose browser is `binary`; the driver starts it with our environment.
    Result<void> open_session(const std::filesystem::path& binary, const std::vector<std::string>& args = {});
    Result<void> close_session();

    // Runs a function body in the page with `arguments` and gives its result.
    Result<json::Value> execute(std::string_view body, std::string_view args_json = "[]");
    // The same for a body that calls arguments[arguments.length - 1] with its result.
    Result<json::Value> execute_async(std::string_view body, std::string_view args_json = "[]");

    // Runs `body` until `done` holds for its result, or the time is up: the last result.
    Result<json::Value> wait_for(std::string_view body, const std::function<bool(const json::Value&)>& done,
                                 std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

private:
    WebDriver(pid_t pid, unsigned short port) : pid_(pid), port_(port) {}
    Result<json::Value> request(std::string_view method, const std::string& path, std::string_view body);

    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string session_;
};

// The processes whose parent is `parent`.
std::vector<pid_t> child_processes(pid_t parent);

}  // namespace orv::testing
