// A full status collection with both stand-in daemons up, beside the bare cost of what it
// must do anyway: one plain round trip to each daemon on the same kind of socket, and the
// local address probe.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "bare_pipe.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/status.hpp"
#include "orvane/platform/host.hpp"
#include "orvane/testing/standin.hpp"
#include "standin_agent.hpp"

namespace {

using Daemons = orv::bench::StandinAgent;

Daemons& daemons() {
    static Daemons d;
    return d;
}

void BM_CollectStatus(benchmark::State& state) {
    auto& d = daemons();
    asio::io_context io(1);
    for (auto _ : state) {
        bool complete = false;
        asio::co_spawn(io, orv::app::collect_status(*d.state), [&](std::exception_ptr, orv::app::DesktopStatus s) {
            complete = s.daemon.credentialDaemonRunning && s.daemon.proxyDaemonRunning &&
                       s.daemon.proxying.size() == 2 && s.user.state == orv::app::LoginState::loggedIn;
        });
        io.run();
        io.restart();
        if (!complete) {
            state.SkipWithError("a daemon did not answer");
            break;
        }
    }
}
BENCHMARK(BM_CollectStatus)->Unit(benchmark::kMicrosecond);

// What a collection cannot avoid: both exchanges and the probe, with nothing around them.
void BM_TwoBareRoundTripsAndProbe(benchmark::State& state) {
    auto& d = daemons();
    for (auto _ : state) {
        const std::size_t a = orv::bench::bare_round_trip(d.credential->pipe(), "\"CredentialStatusReq\"\n");
        const std::size_t b = orv::bench::bare_round_trip(d.proxy->pipe(), "\"DaemonStatusReq\"\n");
        auto address = orv::platform::local_ip_address();
        benchmark::DoNotOptimize(address);
        if (a == 0 || b == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_TwoBareRoundTripsAndProbe)->Unit(benchmark::kMicrosecond);

void BM_BareRoundTrip(benchmark::State& state) {
    auto& d = daemons();
    for (auto _ : state) {
        if (orv::bench::bare_round_trip(d.proxy->pipe(), "\"DaemonStatusReq\"\n") == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_AddressProbe(benchmark::State& state) {
    for (auto _ : state) {
        auto address = orv::platform::local_ip_address();
        benchmark::DoNotOptimize(address);
    }
}
BENCHMARK(BM_AddressProbe)->Unit(benchmark::kMicrosecond);

void BM_HostName(benchmark::State& state) {
    for (auto _ : state) {
        auto name = orv::platform::host_name();
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_HostName)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
