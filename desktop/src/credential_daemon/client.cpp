/*
 * Asks the credential daemon for its status in one IPC exchange and unwraps the reply. A failed
 * exchange keeps its own error, while a reply of another message type becomes a new one.
 */
#include "orvane/desktop/credential_daemon.hpp"

#include "orvane/desktop/ipc.hpp"

namespace orv::desktop {

asio::awaitable<Result<CredentialStatus>> get_credential_status(std::string pipe_name, IpcDeadline give_up) {
    const CredentialDaemonRequest request{credential_request::CredentialStatusReq{}};
    auto response = co_await ipc_exchange<CredentialDaemonRequest, CredentialDaemonResponse>(std::move(pipe_name), request, give_up);
    if (!response) co_return std::unexpected(response.error());
    if (auto* status = std::get_if<credential_response::CredentialStatusResp>(&*response))
        co_return std::move(status->data);
    co_return fail("Wrong message type received from the credential daemon in response to a CredentialStatusReq");
}

}  // namespace orv::desktop
