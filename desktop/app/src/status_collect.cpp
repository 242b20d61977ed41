// Collecting the status: both daemons over their per-user pipes, the host name and the
// local address.

#include <chrono>
#include <exception>
#include <utility>

#include "orvane/app/app_state.hpp"
#include "orvane/app/status.hpp"
#include "orvane/desktop/pipes.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/platform/host.hpp"

namespace orv::app {

namespace {

// The pipe the daemon serves for this user; no other name is tried.
std::optional<std::string> user_pipe(std::unique_ptr<desktop::DaemonPipes> provider) {
    auto name = provider->user_pipe_name();
    if (!name) return std::nullopt;
    return std::move(*name);
}

// Runs one daemon request under the answer limit. Anything but a timely answer counts
// as no answer; at the limit the request gives up its wait and closes its connection.
template <class T, class Request>
asio::awaitable<std::optional<T>> ask_within_limit(std::optional<std::string> pipe, Request request) {
    if (!pipe) co_return std::nullopt;
    std::exception_ptr thrown;
    try {
        const auto deadline = std::chrono::steady_clock::now() + daemon_answer_limit;
        auto answer = co_await request(std::move(*pipe), deadline);
        if (!answer) co_return std::nullopt;
        co_return std::move(*answer);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Only the caller's own cancellation ends the collection early; anything else thrown
    // on the way is one more daemon that did not answer.
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) std::rethrow_exception(thrown);
    co_return std::nullopt;
}

}  // namespace

UserStatus user_status_from(std::optional<desktop::CredentialStatus> status, DateTime now) {
    UserStatus user;
    if (!status) return user;
    if (!status->token_expires_at) user.state = LoginState::loggedOut;
    else if (*status->token_expires_at < now) user.state = LoginState::expired;
    else user.state = LoginState::loggedIn;
    if (status->existing_tenancy) {
        user.tenant = std::move(status->existing_tenancy->tenant);
        user.stackDomain = std::move(status->existing_tenancy->stack_domain);
    }
    user.expiresAt = status->token_expires_at;
    return user;
}

UserStatus user_status_from(std::optional<desktop::CredentialStatus> status) {
    return user_status_from(std::move(status), now_utc());
}

asio::awaitable<DesktopStatus> collect_status(AppState& state) {
    // Fresh providers every time, each released once it has named its pipe.
    auto credential_pipe = user_pipe(desktop::boxed_credential_pipes(state.paths));
    auto credentials = co_await ask_within_limit<desktop::CredentialStatus>(std::move(credential_pipe),
                                                                            desktop::get_credential_status);
    // Asked whatever the credential daemon did.
    auto proxy_pipe = user_pipe(desktop::boxed_proxy_pipes(state.paths));
    auto proxy = co_await ask_within_limit<desktop::ProxyDaemonStatus>(std::move(proxy_pipe),
                                                                       desktop::get_proxy_daemon_status);

    DesktopStatus status;
    status.daemon.credentialDaemonRunning = credentials.has_value();
    status.daemon.proxyDaemonRunning = proxy.has_value();
    if (proxy) {
        status.daemon.proxying.reserve(proxy->listening_ports.size());
        for (auto& p : proxy->listening_ports) status.daemon.proxying.push_back({std::move(p.label), p.port});
    }
    status.user = user_status_from(std::move(credentials));
    // The record needs a text; a computer that cannot name itself shows an empty one.
    status.device.name = platform::host_name().value_or(std::string());
    status.device.ipAddress = platform::local_ip_address();
    co_return status;
}

asio::awaitable<CommandResult> get_status(CommandContext ctx) {
    co_return status_to_json(co_await collect_status(ctx.state));
}

}  // namespace orv::app
