#pragma once
// The stand-in agent of the benchmarks: both daemons of one user, logged in with two
// proxied ports, under a pipe prefix of the run's own.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/testing/standin.hpp"

namespace orv::bench {

inline constexpr std::string_view logged_in =
    R"({"token_expires_at":"2099-01-02T03:04:05.5Z","existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}})";
inline constexpr std::string_view two_ports = R"([{"port":2222,"label":"ssh"},{"port":8000,"label":"web"}])";

struct StandinAgent {
    // `logs`: the logs folder the state names ("unused" when the run reads no logs).
    explicit StandinAgent(const std::filesystem::path& logs = "unused") : prefix(make_prefix()) {
        using Files = std::vector<std::pair<std::string, std::string>>;
        credential = std::make_unique<orv::testing::StandinDaemon>(
            "credentiald", std::vector<std::string>{}, Files{{"credential.json", std::string(logged_in)}},
            prefix + "\\credentiald");
        proxy = std::make_unique<orv::testing::StandinDaemon>(
            "proxyd", std::vector<std::string>{}, Files{{"proxy.json", std::string(two_ports)}}, prefix + "\\proxyd");
        const auto unused = *orv::platform::Utf8Path::from_utf8("unused");
        const auto logs_dir = *orv::platform::Utf8Path::from_utf8(logs.string());
        state = std::make_unique<orv::app::AppState>(orv::desktop::DesktopPaths{unused, unused, logs_dir, prefix});
    }
    static std::string make_prefix() {
        const std::string name = orv::testing::unique_pipe_name("x");
        return name.substr(0, name.size() - 2) + "\\orvane_desktop";
    }

    std::string prefix;
    std::unique_ptr<orv::testing::StandinDaemon> credential, proxy;
    std::unique_ptr<orv::app::AppState> state;
};

}  // namespace orv::bench
