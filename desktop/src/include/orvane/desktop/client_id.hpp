#pragma once
// Login client IDs: "orvane:<stack>:<tenant>:<identity scope>:<id type>:<uuid>".

#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::desktop {

// What kind of client an ID names, chosen by (identity scope, id type).
struct ClientKind {
    enum class Variant {
        GcpIdToken,
        GitlabIdToken,
        GithubIdToken,
        TerraformIdToken,
        OidcIdToken,
        AwsMetadata,
        AwsRole,
        KubernetesServiceAccountToken,
        UserOidc,
        UserSaml,
    };
    Variant variant;
    std::string uuid;
    friend bool operator==(const ClientKind&, const ClientKind&) = default;
};

struct ClientId {
    ClientKind kind;
    std::string stack;
    std::string tenant;
    std::string identity_scope;
    std::string id_type;
    std::string uuid;
    friend bool operator==(const ClientId&, const ClientId&) = default;
};

struct ParsedLoginClientId {
    ClientId client;
    std::string tenant;
    std::string stack_domain;  // as the caller passed it
};

// The parse; errors are plain messages (the help text, a wrong prefix, a bad tenant
// or an unrecognized client).
Result<ClientId> parse_client_id(std::string_view text);
// "Unrecognized client; Resource type: <scope>, Identity type: <type>" for pairs not in the table.
Result<ClientKind> classify_client(std::string_view identity_scope, std::string_view id_type, std::string_view uuid);
// parse_client_id's error comes under the context "Failed to parse client ID".
Result<ParsedLoginClientId> parse_login_client_id(std::string_view text, std::string_view stack_domain);
// nullopt when the ID is one for user login (OIDC or SAML); otherwise the message to show.
std::optional<std::string> check_user_login_client_id(std::string_view text, std::string_view stack_domain);

// A text with tab, CR and LF as \t \r \n, backslash and both quotes escaped, printable
// ASCII unchanged and everything else as \u{hex}.
std::string escape_default(std::string_view utf8);

}  // namespace orv::desktop
