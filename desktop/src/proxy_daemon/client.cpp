/*
 * Asks the proxy daemon for its status in one request and reply over a named pipe, handing back
 * the error of a failed exchange or the bare status data.
 */
#include "orvane/desktop/proxy_daemon.hpp"

#include "orvane/desktop/ipc.hpp"

namespace orv::desktop {

asio::awaitable<Result<ProxyDaemonStatus>> get_proxy_daemon_status(std::string pipe_name, IpcDeadline give_up) {
    const ProxyDaemonRequest request{proxy_request::DaemonStatusReq{}};
    auto response = co_await ipc_exchange<ProxyDaemonRequest, ProxyDaemonResponse>(std::move(pipe_name), request, give_up);
    if (!response) co_return std::unexpected(response.error());
    // The only variant there is.
    co_return std::move(std::get<proxy_response::DaemonStatusResp>(*response).data);
}

}  // namespace orv::desktop
