// One status round trip to a stand-in proxy daemon: through get_proxy_daemon_status,
// and as bare system calls on the same kind of socket to the same daemon.

#include <benchmark/benchmark.h>

#include <asio.hpp>

#include "bare_pipe.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/testing/standin.hpp"

namespace {

orv::testing::StandinDaemon& daemon() {
    static orv::testing::StandinDaemon d("proxyd");
    return d;
}

void BM_GetProxyDaemonStatus(benchmark::State& state) {
    const std::string pipe = daemon().pipe();
    asio::io_context io(1);
    for (auto _ : state) {
        bool ok = false;
        asio::co_spawn(io, orv::desktop::get_proxy_daemon_status(pipe),
                       [&](std::exception_ptr, orv::Result<orv::desktop::ProxyDaemonStatus> r) {
                           ok = r.has_value() && !r->listening_ports.empty();
                       });
        io.run();
        io.restart();
        if (!ok) {
            state.SkipWithError("no status");
            break;
        }
    }
}
BENCHMARK(BM_GetProxyDaemonStatus)->Unit(benchmark::kMicrosecond);

void BM_BareSocketRoundTrip(benchmark::State& state) {
    const std::string pipe = daemon().pipe();
    for (auto _ : state) {
        if (orv::bench::bare_round_trip(pipe, "\"DaemonStatusReq\"\n") == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_BareSocketRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
