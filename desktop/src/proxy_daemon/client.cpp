#include "orvane/desktop/proxy_daemon.hpp"

#include "orvane/desktop/ipc.hpp"

namespace orv::desktop {

asio::awaitable<Result<ProxyDaemonStatus>> get_proxy_daemon_status(std::string pipe_name) {
    using Connection = IpcConnection<ProxyDaemonRequest, ProxyDaemonResponse>;
    auto connection = co_await Connection::connect(std::move(pipe_name));
    if (!connection) co_return std::unexpected(connection.error());
    const ProxyDaemonRequest request{proxy_request::DaemonStatusReq{}};
    auto response = co_await connection->request(request);
    if (!response) co_return std::unexpected(response.error());
    // The only variant there is.
    co_return std::move(std::get<proxy_response::DaemonStatusResp>(*response).data);
}

}  // namespace orv::desktop
