/*
 * Describes the records, requests and replies that travel over the credential daemon's pipe, each
 * message as one line of JSON. A record lists its members once in fields(), and the templates in
 * ipc_codec.hpp derive both reading and writing from that list. Requests and replies are variants
 * of named alternatives, and the name in the line picks the alternative when it is decoded. A
 * caller puts an alternative into a CredentialDaemonRequest, sends it over an IpcConnection and
 * gets a CredentialDaemonResponse back, which wraps one of the records.
 */
#pragma once
// The credential daemon's pipe messages and the one client call the application makes.

#include <asio.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "orvane/base/datetime.hpp"
#include "orvane/base/error.hpp"
#include "orvane/desktop/ipc.hpp"
#include "orvane/desktop/ipc_codec.hpp"

namespace orv::desktop {

// Neither member is optional, so both are marked as required for reading. Tenant "a" with domain
// "b" is written as {"tenant":"a","stack_domain":"b"}.
struct Tenancy {
    std::string tenant;
    std::string stack_domain;

    // Handed to json::read_record as the record's name; write_value puts only the field names on
    // the pipe.
    static constexpr std::string_view record_name = "Tenancy";
    // The order here is the key order in the output and the element order when a record is read
    // from an array, so inserting a field in the middle shifts the later ones for array input.
    static constexpr auto fields() {
        return std::tuple{ipc::field("tenant", &Tenancy::tenant), ipc::field("stack_domain", &Tenancy::stack_domain)};
    }
    friend bool operator==(const Tenancy&, const Tenancy&) = default;
};

// The two members are independent: {"token_expires_at":null,"existing_tenancy":null} is a complete
// status, and either one may be set without the other.
struct CredentialStatus {
    std::optional<DateTime> token_expires_at;  // absent: nobody is logged in
    std::optional<Tenancy> existing_tenancy;

    static constexpr std::string_view record_name = "CredentialStatus";
    static constexpr auto fields() {
        return std::tuple{ipc::field("token_expires_at", &CredentialStatus::token_expires_at),
                          ipc::field("existing_tenancy", &CredentialStatus::existing_tenancy)};
    }
    friend bool operator==(const CredentialStatus&, const CredentialStatus&) = default;
};

struct CredentialDaemonStatus {
    std::uint32_t pid = 0;
    // Plain text to the codec, which checks it against no list of values.
    std::string credential_storage;

    static constexpr std::string_view record_name = "CredentialDaemonStatus";
    static constexpr auto fields() {
        return std::tuple{ipc::field("pid", &CredentialDaemonStatus::pid),
                          ipc::field("credential_storage", &CredentialDaemonStatus::credential_storage)};
    }
    friend bool operator==(const CredentialDaemonStatus&, const CredentialDaemonStatus&) = default;
};

struct AccessToken {
    // Null decodes to an empty optional, so a successful exchange does not prove that a token came
    // back.
    std::optional<std::string> access_token;

    static constexpr std::string_view record_name = "AccessToken";
    static constexpr auto fields() { return std::tuple{ipc::field("access_token", &AccessToken::access_token)}; }
    friend bool operator==(const AccessToken&, const AccessToken&) = default;
};

// Carries the daemon's answer as data. A reply with a message set decodes just as well as one with
// null, so the Result of the exchange covers only the pipe and the decoding; error_message has to
// be looked at separately.
struct CredentialDaemonError {
    std::optional<std::string> error_message;

    static constexpr std::string_view record_name = "CredentialDaemonError";
    static constexpr auto fields() {
        return std::tuple{ipc::field("error_message", &CredentialDaemonError::error_message)};
    }
    friend bool operator==(const CredentialDaemonError&, const CredentialDaemonError&) = default;
};

namespace credential_request {

using CredentialStatusReq = ipc::Unit<"CredentialStatusReq">;
using VornhubCommanderAccessTokenReq = ipc::Unit<"VornhubCommanderAccessTokenReq">;
using DaemonStatusReq = ipc::Unit<"DaemonStatusReq">;

// Serves as record and variant in one: write_message puts the fields directly under the name, as
// in {"StoreNewSeparateCredentialsReq":{"client_id":"a", and so on.
struct StoreNewSeparateCredentialsReq {
    static constexpr std::string_view name = "StoreNewSeparateCredentialsReq";
    std::string client_id;
    std::optional<std::string> resource_set_id;
    std::string stack_domain;
    std::string oauth_client_id;
    std::optional<std::string> oauth_client_secret;
    std::string user_idp_issuer_url;
    std::string user_access_token;
    std::optional<std::string> user_refresh_token;
    std::string user_expires_at;  // plain text, passed through as given
    std::string orvane_access_token;
    std::optional<std::string> orvane_refresh_token;
    // Also a string, so the codec does not parse it, unlike the DateTime of the brokered request
    // below.
    std::string orvane_expires_at;

    // Together with fields() this makes the struct satisfy ipc::Record. Without either of them
    // write_message would take it for a variant without data and send the bare name, dropping the
    // fields with no compile error.
    static constexpr std::string_view record_name = name;
    static constexpr auto fields() {
        using R = StoreNewSeparateCredentialsReq;
        // Many members share a type, so a name paired with the wrong member pointer still compiles
        // and puts a value under the wrong key.
        return std::tuple{ipc::field("client_id", &R::client_id),
                          ipc::field("resource_set_id", &R::resource_set_id),
                          ipc::field("stack_domain", &R::stack_domain),
                          ipc::field("oauth_client_id", &R::oauth_client_id),
                          ipc::field("oauth_client_secret", &R::oauth_client_secret),
                          ipc::field("user_idp_issuer_url", &R::user_idp_issuer_url),
                          ipc::field("user_access_token", &R::user_access_token),
                          ipc::field("user_refresh_token", &R::user_refresh_token),
                          ipc::field("user_expires_at", &R::user_expires_at),
                          ipc::field("orvane_access_token", &R::orvane_access_token),
                          ipc::field("orvane_refresh_token", &R::orvane_refresh_token),
                          ipc::field("orvane_expires_at", &R::orvane_expires_at)};
    }
};

struct StoreNewOrvaneIdpBrokeredCredentialsReq {
    static constexpr std::string_view name = "StoreNewOrvaneIdpBrokeredCredentialsReq";
    std::string oauth_client_id;
    std::string stack_domain;
    std::string access_token;
    // Formatted by format_date_time when written; read_date_time reads it back and refuses a
    // string that does not parse.
    DateTime expires_at;
    // Required here, while both refresh tokens of the separate-credentials request may be null.
    std::string refresh_token;

    static constexpr std::string_view record_name = name;
    static constexpr auto fields() {
        using R = StoreNewOrvaneIdpBrokeredCredentialsReq;
        return std::tuple{ipc::field("oauth_client_id", &R::oauth_client_id),
                          ipc::field("stack_domain", &R::stack_domain),
                          ipc::field("access_token", &R::access_token), ipc::field("expires_at", &R::expires_at),
                          ipc::field("refresh_token", &R::refresh_token)};
    }
};

using ShutdownCmd = ipc::Unit<"ShutdownCmd">;
using Logout = ipc::Unit<"Logout">;

}  // namespace credential_request

// Inherits from std::variant so that an alternative converts straight into a request. The codec
// casts back to variant_type before std::visit. Alternatives are matched by name, so their order
// does not affect the pipe format, but a default-built request holds the first one,
// CredentialStatusReq.
struct CredentialDaemonRequest
    : std::variant<credential_request::CredentialStatusReq, credential_request::VornhubCommanderAccessTokenReq,
                   credential_request::DaemonStatusReq, credential_request::StoreNewSeparateCredentialsReq,
                   credential_request::StoreNewOrvaneIdpBrokeredCredentialsReq, credential_request::ShutdownCmd,
                   credential_request::Logout> {
    using variant_type = variant;
    using variant_type::variant_type;
    // Used when reading, as the name given to json::read_enum; it is not part of the line that is
    // sent.
    static constexpr std::string_view message_name = "CredentialDaemonRequest";
};

namespace credential_response {

using CredentialStatusResp = ipc::Wraps<"CredentialStatusResp", CredentialStatus>;
using DaemonStatusResp = ipc::Wraps<"DaemonStatusResp", CredentialDaemonStatus>;
using VornhubCommanderAccessTokenResp = ipc::Wraps<"VornhubCommanderAccessTokenResp", AccessToken>;
using StoreNewSeparateCredentialsResp = ipc::Wraps<"StoreNewSeparateCredentialsResp", CredentialDaemonError>;
using StoreNewOrvaneIdpBrokeredCredentialsResp = ipc::Wraps<"StoreNewOrvaneIdpBrokeredCredentialsResp", CredentialDaemonError>;
using LogoutResp = ipc::Wraps<"LogoutResp", CredentialDaemonError>;

}  // namespace credential_response

// Every alternative wraps a record, so a reply looks like {"LogoutResp":{"error_message":null}}.
// Three of them carry the same CredentialDaemonError and differ only by name. ShutdownCmd has no
// counterpart here, so there is no reply for IpcConnection::request to decode after sending it.
struct CredentialDaemonResponse
    : std::variant<credential_response::CredentialStatusResp, credential_response::DaemonStatusResp,
                   credential_response::VornhubCommanderAccessTokenResp,
                   credential_response::StoreNewSeparateCredentialsResp,
                   credential_response::StoreNewOrvaneIdpBrokeredCredentialsResp, credential_response::LogoutResp> {
    using variant_type = variant;
    using variant_type::variant_type;
    static constexpr std::string_view message_name = "CredentialDaemonResponse";
};

// Asks the credential daemon on `pipe_name` for the user's login: one connection,
// one CredentialStatusReq. The connection's failures come back unchanged.
asio::awaitable<Result<CredentialStatus>> get_credential_status(std::string pipe_name, IpcDeadline give_up = {});

}  // namespace orv::desktop
