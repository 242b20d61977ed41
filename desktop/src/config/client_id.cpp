/*
 * Splits a colon-separated client ID, checks its shape, prefix and tenant, and maps identity scope
 * and type to a client kind through one table. parse_client_id does the checks in order and the
 * first failure decides the message; parse_login_client_id adds context and the caller's stack
 * domain; check_user_login_client_id turns the outcome into a text to show or nothing. Stack and
 * uuid are carried over as written.
 */
#include "orvane/desktop/client_id.hpp"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "orvane/base/text.hpp"

namespace orv::desktop {

namespace {

using V = ClientKind::Variant;

struct KindEntry {
    std::string_view scope, type;
    V variant;
};

// Both columns must match exactly, including case. A new kind needs an entry here and a larger
// array size.
constexpr std::array<KindEntry, 10> kinds{{
    {"identity", "gcp_idtoken", V::GcpIdToken},
    {"identity", "gitlab_idtoken", V::GitlabIdToken},
    {"identity", "github_idtoken", V::GithubIdToken},
    {"identity", "terraform_idtoken", V::TerraformIdToken},
    {"identity", "oidc_id_token", V::OidcIdToken},
    {"identity", "aws_metadata", V::AwsMetadata},
    {"identity", "aws_role", V::AwsRole},
    {"identity", "kubernetes_serviceaccount_token", V::KubernetesServiceAccountToken},
    {"user_identity", "oidc", V::UserOidc},
    {"user_identity", "saml", V::UserSaml},
}};

constexpr std::string_view help_text =
    "This should be in the following format:\n"
    "orvane:<stack>:<tenant>:<identity scope>:<id type>:<uuid>\n"
    "Make sure to use the Vornhub SDK Client ID from the Trust Provider in your Orvane Tenant and not a Client "
    "Workload ID.";

// Keeps empty parts, so n colons always give n + 1 parts: "a::b" becomes "a", "" and "b". The
// views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return parts;
        text.remove_prefix(colon + 1);
    }
}

// Accepts 1 to 63 ASCII letters, digits and hyphens, with no hyphen at either end. The empty check
// has to come first because front() and back() need a character.
bool valid_tenant(std::string_view t) {
    if (t.empty() || t.size() > 63 || t.front() == '-' || t.back() == '-') return false;
    for (const char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string escape_default(std::string_view utf8) {
    // Decoding below expects valid UTF-8, so malformed input is replaced first.
    const std::string valid = text::lossy_utf8(utf8);
    std::string out;
    for (std::size_t pos = 0; pos < valid.size();) {
        const char32_t cp = text::next_code_point(valid, pos);
        // `continue` inside the switch moves on to the next code point and skips the general rule
        // below; next_code_point has already advanced `pos`.
        switch (cp) {
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\'': out += "\\'"; continue;
        case U'"': out += "\\\""; continue;
        default: break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    return out;
}

Result<ClientKind> classify_client(std::string_view identity_scope, std::string_view id_type, std::string_view uuid) {
    for (const auto& k : kinds)
        if (k.scope == identity_scope && k.type == id_type) return ClientKind{k.variant, std::string(uuid)};
    return fail("Unrecognized client; Resource type: " + std::string(identity_scope) +
                ", Identity type: " + std::string(id_type));
}

Result<ClientId> parse_client_id(std::string_view text) {
    const auto parts = split_colons(text);
    // Six parts means exactly five colons; a further colon inside the uuid makes seven parts and
    // also returns the help text.
    if (parts.size() != 6) return fail(std::string(help_text));
    if (parts[0] != "orvane") return fail("Expected 'orvane' client ID prefix. Observed '" + std::string(parts[0]) + "'.");
    // The tenant is escaped because a rejected one may hold control characters or quotes.
    if (!valid_tenant(parts[2])) return fail("Invalid tenant ID in client ID: '" + escape_default(parts[2]) + "'");
    auto kind = classify_client(parts[3], parts[4], parts[5]);
    if (!kind) return std::unexpected(kind.error());
    return ClientId{std::move(*kind),        std::string(parts[1]), std::string(parts[2]),
                    std::string(parts[3]), std::string(parts[4]), std::string(parts[5])};
}

Result<ParsedLoginClientId> parse_login_client_id(std::string_view text, std::string_view stack_domain) {
    auto id = parse_client_id(text);
    if (!id) return fail("Failed to parse client ID", id.error());
    // Copied before `*id` is moved from on the next line.
    std::string tenant = id->tenant;
    return ParsedLoginClientId{std::move(*id), std::move(tenant), std::string(stack_domain)};
}

std::optional<std::string> check_user_login_client_id(std::string_view text, std::string_view stack_domain) {
    auto parsed = parse_login_client_id(text, stack_domain);
    if (!parsed) return "That doesn't look like a valid login client ID: " + parsed.error().plain();
    const V v = parsed->client.kind.variant;
    // Only the two `user_identity` rows of the table pass; an ID that parses as a workload kind
    // gets the message below.
    if (v == V::UserOidc || v == V::UserSaml) return std::nullopt;
    return std::string("That client ID is not for user login. Ask your Orvane admin for the user access client ID.");
}

}  // namespace orv::desktop
