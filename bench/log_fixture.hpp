#pragma once
// Two full daemon logs of realistic output in a folder of their own, for the log reader's
// benchmarks.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orvane/app/logs.hpp"
#include "orvane/base/datetime.hpp"

namespace orv::bench {

// About 3000 records in exactly 512 KiB, some with continuation lines (causes, stack
// frames, wrapped JSON).
inline std::string make_log(std::string_view daemon, unsigned seed) {
    std::mt19937 rng(seed);
    const char* levels[] = {"INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR"};
    const char* messages[] = {
        "request handled method=StatusReq elapsed_ms=3 peer=pipe",
        "token refresh scheduled in 3599s tenant=acme stack=api.example.test",
        "listening on 127.0.0.1:8080 label=http",
        "connection accepted from 127.0.0.1:53122",
        "forwarded 1432 bytes upstream=10.0.4.17:443 duration_ms=12",
        "configuration reloaded from C:\\Users\\alice\\AppData\\Local\\OrvaneDesktop\\Config\\Settings.json",
        "upstream closed the connection before the handshake finished",
        "Connection refused (os error 10061) while dialling the tenant endpoint",
    };
    std::string out;
    out.reserve(512 * 1024 + 512);
    DateTime t{1'717'977'600, 0};  // 2024-06-10T00:00:00Z
    std::uniform_int_distribution<int> pick_level(0, 7), pick_message(0, 7), step_ms(1, 900), cont(0, 9);
    while (out.size() < 512 * 1024) {
        t.nanos += static_cast<std::uint32_t>(step_ms(rng)) * 1'000'000u;
        if (t.nanos >= 1'000'000'000u) {
            t.seconds += t.nanos / 1'000'000'000u;
            t.nanos %= 1'000'000'000u;
        }
        const int level = pick_level(rng);
        out += format_date_time(t);
        out += ' ';
        out += levels[level];
        out += ' ';
        out += daemon;
        out += "::server: ";
        out += messages[pick_message(rng)];
        out += " request_id=";
        out += std::to_string(rng());
        out += '\n';
        if (level >= 6 && cont(rng) < 6) {
            out += "  caused by: the remote end reset the connection\n";
            out += "    at orvane::pipe::client::connect (src/pipe/client.rs:211)\n";
            out += "    at orvane::daemon::status (src/daemon/status.rs:88)\n";
        } else if (cont(rng) == 0) {
            out += "  {\"listening_ports\":[{\"port\":8080,\"label\":\"http\"}],\"pid\":4242}\n";
        }
    }
    // Exactly the tail size, so that the whole file is read; the last line ends early.
    out.resize(512 * 1024);
    out.back() = '\n';
    return out;
}

// Both daemons' logs, written once, removed with the object.
struct Logs {
    std::filesystem::path dir;
    std::vector<std::filesystem::path> files;
    std::size_t entries = 0;

    Logs() {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("orvane-logs-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        unsigned seed = 7;
        for (const auto& source : app::LOG_SOURCES) {
            const std::string text = make_log(source.name, seed++);
            const fs::path p = dir / std::string(source.file_name);
            std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            files.push_back(p);
            entries += app::parse_log_entries(source.name, text).size();
        }
    }
    ~Logs() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Logs(const Logs&) = delete;
    Logs& operator=(const Logs&) = delete;
};

}  // namespace orv::bench
