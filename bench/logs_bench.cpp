// read_logs over two full 512 KiB daemon logs, with and without a query, beside
// `grep -ci` of the same query over the same two files as a reference.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "orvane/app/logs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orv::DateTime;

// About 3000 records of realistic daemon output in exactly 512 KiB, some with
// continuation lines (causes, stack frames, wrapped JSON).
std::string make_log(std::string_view daemon, unsigned seed) {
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
        if (t.nanos >= 1'000'000'000u) { t.seconds += t.nanos / 1'000'000'000u; t.nanos %= 1'000'000'000u; }
        const int level = pick_level(rng);
        out += orv::format_date_time(t);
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

struct Logs {
    fs::path dir;
    std::vector<fs::path> files;
    std::size_t entries = 0;

    Logs() {
        dir = fs::temp_directory_path() / ("orvane-logs-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        unsigned seed = 7;
        for (const auto& source : orv::app::LOG_SOURCES) {
            const std::string text = make_log(source.name, seed++);
            const fs::path p = dir / std::string(source.file_name);
            std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            files.push_back(p);
            entries += orv::app::parse_log_entries(source.name, text).size();
        }
    }
    ~Logs() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Logs& logs() {
    static Logs l;
    return l;
}

void BM_ReadLogs(benchmark::State& state, std::string query) {
    Logs& l = logs();
    std::size_t kept = 0;
    for (auto _ : state) {
        auto r = orv::app::read_logs_at(l.dir, std::nullopt, query, orv::now_utc());
        if (!r) state.SkipWithError(r.error().full().c_str());
        kept = r->size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["entries_in_files"] = static_cast<double>(l.entries);
    state.counters["entries_kept"] = static_cast<double>(kept);
}

void BM_ReadLogsAsJson(benchmark::State& state, std::string query) {
    Logs& l = logs();
    for (auto _ : state) {
        auto r = orv::app::read_logs_at(l.dir, std::nullopt, query, orv::now_utc());
        auto json = orv::app::log_entries_to_json(*r);
        benchmark::DoNotOptimize(json);
    }
}

// grep -ci QUERY credential-daemon.log proxy-daemon.log, output discarded; `locale`
// empty keeps the environment's.
void BM_GrepReference(benchmark::State& state, std::string query, std::string locale) {
    Logs& l = logs();
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (locale.empty() || std::string_view(*e).substr(0, 3) != "LC_") env_text.emplace_back(*e);
    if (!locale.empty()) env_text.push_back("LC_ALL=" + locale);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string grep = "grep", flags = "-ci", a = l.files[0].string(), b = l.files[1].string();
    char* argv[] = {grep.data(), flags.data(), query.data(), a.data(), b.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start grep");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // 1 means no line matched, which is still a complete run.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) state.SkipWithError("grep failed");
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// The machine this runs on is often busy with builds: many short repetitions, and
// their minimum beside the median, show the cost without the interference.
void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK_CAPTURE(BM_ReadLogs, empty_query, std::string())->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadLogs, query_error, std::string("error"))->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadLogs, query_mixed_case, std::string("Connection Refused"))->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadLogs, query_greek, std::string("\u03A3\u03A6\u0391\u039B\u039C\u0391"))->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadLogsAsJson, query_error, std::string("error"))->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_error_env_locale, std::string("error"), std::string())->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_error_utf8, std::string("error"), std::string("C.UTF-8"))->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_mixed_case_utf8, std::string("Connection Refused"), std::string("C.UTF-8"))
    ->Apply(configure);

BENCHMARK_MAIN();
