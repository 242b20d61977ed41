// read_logs over two full 512 KiB daemon logs, with and without a query, beside
// `grep -ci` of the same query over the same two files as a reference.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "log_fixture.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/logs.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/runtime.hpp"

extern char** environ;

namespace {

using orv::bench::Logs;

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

// The whole command as the page calls it: the job on the blocking pool and its reply.
void BM_GetLogsCommand(benchmark::State& state, std::string query) {
    Logs& l = logs();
    orv::Runtime runtime;
    const auto unused = *orv::platform::Utf8Path::from_utf8("unused");
    orv::app::AppState app(
        orv::desktop::DesktopPaths{unused, unused, *orv::platform::Utf8Path::from_utf8(l.dir.string()), "unused"});
    std::string args_text = R"({"sinceMinutes":null,"query":)";
    orv::json::write_string(args_text, query);
    args_text += '}';
    const auto args = orv::json::parse(args_text);
    std::size_t reply_size = 0;
    for (auto _ : state) {
        auto r = orv::block_on(runtime, orv::app::get_logs(*args, orv::app::CommandContext{app, runtime}));
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        reply_size = r->size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["reply_bytes"] = static_cast<double>(reply_size);
    runtime.shutdown();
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
BENCHMARK_CAPTURE(BM_GetLogsCommand, query_error, std::string("error"))->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_error_env_locale, std::string("error"), std::string())->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_error_utf8, std::string("error"), std::string("C.UTF-8"))->Apply(configure);
BENCHMARK_CAPTURE(BM_GrepReference, query_mixed_case_utf8, std::string("Connection Refused"), std::string("C.UTF-8"))
    ->Apply(configure);

BENCHMARK_MAIN();
