/*
 * Describes the messages of the proxy daemon's pipe, built from the same record and variant parts
 * as those of the credential daemon. A ProxyDaemonRequest goes out as one JSON line, and a
 * ProxyDaemonResponse carries back a ProxyDaemonStatus with its list of ports. DaemonStatusReq,
 * Logout and ShutdownCmd have the same text for both daemons, so only the pipe name decides which
 * daemon is addressed.
 */
#pragma once
// The proxy daemon's pipe messages and the one client call the application makes.

#include <asio.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"
#include "orvane/desktop/ipc.hpp"
#include "orvane/desktop/ipc_codec.hpp"

namespace orv::desktop {

struct ListeningPortDesc {
    std::uint16_t port = 0;  // never 0
    std::string label;

    static constexpr std::string_view record_name = "ListeningPortDesc";
    static constexpr auto fields() {
        // The third argument replaces the codec's usual 16-bit reader for this field. It applies
        // to reading only: write_value writes whatever number port holds.
        return std::tuple{ipc::field("port", &ListeningPortDesc::port, json::read_nonzero_u16),
                          ipc::field("label", &ListeningPortDesc::label)};
    }
    friend bool operator==(const ListeningPortDesc&, const ListeningPortDesc&) = default;
};

struct ProxyDaemonStatus {
    std::uint32_t pid = 0;
    // An empty array is valid and gives an empty vector. One element that cannot be read fails the
    // whole status.
    std::vector<ListeningPortDesc> listening_ports;  // in the daemon's order

    static constexpr std::string_view record_name = "ProxyDaemonStatus";
    static constexpr auto fields() {
        return std::tuple{ipc::field("pid", &ProxyDaemonStatus::pid),
                          ipc::field("listening_ports", &ProxyDaemonStatus::listening_ports)};
    }
    friend bool operator==(const ProxyDaemonStatus&, const ProxyDaemonStatus&) = default;
};

namespace proxy_request {

using DaemonStatusReq = ipc::Unit<"DaemonStatusReq">;
// The token is a plain string, so a request cannot carry null for it, unlike the optional in
// AccessToken.
struct NewVornhubCommanderAccessToken {
    static constexpr std::string_view name = "NewVornhubCommanderAccessToken";
    std::string access_token;

    static constexpr std::string_view record_name = name;
    static constexpr auto fields() {
        return std::tuple{ipc::field("access_token", &NewVornhubCommanderAccessToken::access_token)};
    }
};
using Logout = ipc::Unit<"Logout">;
using ShutdownCmd = ipc::Unit<"ShutdownCmd">;

}  // namespace proxy_request

struct ProxyDaemonRequest : std::variant<proxy_request::DaemonStatusReq, proxy_request::NewVornhubCommanderAccessToken,
                                         proxy_request::Logout, proxy_request::ShutdownCmd> {
    using variant_type = variant;
    using variant_type::variant_type;
    static constexpr std::string_view message_name = "ProxyDaemonRequest";
};

namespace proxy_response {

using DaemonStatusResp = ipc::Wraps<"DaemonStatusResp", ProxyDaemonStatus>;

}  // namespace proxy_response

// Stays a variant with a single alternative because ipc::Message and read_message need a
// variant_type. Only the status request has a reply type, so the other requests have nothing to be
// decoded as.
struct ProxyDaemonResponse : std::variant<proxy_response::DaemonStatusResp> {
    using variant_type = variant;
    using variant_type::variant_type;
    static constexpr std::string_view message_name = "ProxyDaemonResponse";
};

// Asks the proxy daemon on `pipe_name` for its status: one connection, one
// DaemonStatusReq. The connection's failures come back unchanged.
asio::awaitable<Result<ProxyDaemonStatus>> get_proxy_daemon_status(std::string pipe_name, IpcDeadline give_up = {});

}  // namespace orv::desktop
