/*
 * Pins down how a colon-separated client ID is split, checked and classified, and which error text
 * each bad form gives. The tests build on one another: parse_client_id on whole texts,
 * classify_client on the pair of scope and type, then parse_login_client_id, which adds a stack
 * domain and wraps the parse error, and check_user_login_client_id, which turns the outcome into
 * an optional message for the user. Error texts are compared whole, so a reworded message fails
 * here.
 */
#include "orvane/desktop/client_id.hpp"

#include <gtest/gtest.h>

namespace orv::desktop {
namespace {

using V = ClientKind::Variant;

// Expected when the text does not split into exactly six parts. The empty text has a wrong prefix
// as well and still gives this, so the count is checked before the prefix.
const std::string help =
    "This should be in the following format:\n"
    "orvane:<stack>:<tenant>:<identity scope>:<id type>:<uuid>\n"
    "Make sure to use the Vornhub SDK Client ID from the Trust Provider in your Orvane Tenant and not a Client "
    "Workload ID.";

TEST(ParseClientId, SplitsIntoItsParts) {
    auto id = parse_client_id("orvane:eu1:acme-1:user_identity:saml:1234");
    ASSERT_TRUE(id.has_value()) << id.error().full();
    // The kind carries its own copy of the uuid, while the raw scope and type texts stay beside
    // it.
    EXPECT_EQ(*id, (ClientId{{V::UserSaml, "1234"}, "eu1", "acme-1", "user_identity", "saml", "1234"}));
    // Stack and uuid are not examined; a trailing blank stays in the uuid.
    auto loose = parse_client_id("orvane::t:identity:aws_role: ");
    ASSERT_TRUE(loose.has_value()) << loose.error().full();
    EXPECT_EQ(*loose, (ClientId{{V::AwsRole, " "}, "", "t", "identity", "aws_role", " "}));
}

TEST(ParseClientId, RefusesInTheOrderOfItsChecks) {
    // The longest tenant accepted. The cases try it as it is and then with one more letter, 64 in
    // all, which is refused.
    const std::string t63(63, 'a');
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"", help},
        {"orvane:s:t:user_identity:oidc", help},
        {"orvane:s:t:user_identity:oidc:u:u", help},
        {"orvane:s:t:user_identity:oidc:a:b", help},
        // The prefix is checked before the tenant, and repeated as typed.
        {"Orvane:s:-bad-:x:y:z", "Expected 'orvane' client ID prefix. Observed 'Orvane'."},
        {" orvane:s:t:user_identity:oidc:u", "Expected 'orvane' client ID prefix. Observed ' orvane'."},
        {"orvane:s:" + t63 + ":user_identity:oidc:u", ""},
        {"orvane:s:" + t63 + "a:user_identity:oidc:u", "Invalid tenant ID in client ID: '" + t63 + "a'"},
        {"orvane:s::user_identity:oidc:u", "Invalid tenant ID in client ID: ''"},
        {"orvane:s:-t:user_identity:oidc:u", "Invalid tenant ID in client ID: '-t'"},
        {"orvane:s:t-:user_identity:oidc:u", "Invalid tenant ID in client ID: 't-'"},
        {"orvane:s:a-b-9Z:user_identity:oidc:u", ""},
        {"orvane:s:a_b:user_identity:oidc:u", "Invalid tenant ID in client ID: 'a_b'"},
        {"orvane:s:caf\xC3\xA9:user_identity:oidc:u", "Invalid tenant ID in client ID: 'caf\\u{e9}'"},
        {"orvane:s:a b\t\"'\\\r\n\x7F\xF0\x9F\x98\x80:identity:oidc:u",
         "Invalid tenant ID in client ID: 'a b\\t\\\"\\'\\\\\\r\\n\\u{7f}\\u{1f600}'"},
        // The tenant is checked before the kind.
        {"orvane:s:t:identity:oidc:u", "Unrecognized client; Resource type: identity, Identity type: oidc"},
        {"orvane:s:t:user_identity:gcp_idtoken:u", "Unrecognized client; Resource type: user_identity, Identity type: gcp_idtoken"},
        {"orvane:s:t:user_identity:OIDC:u", "Unrecognized client; Resource type: user_identity, Identity type: OIDC"},
        {"orvane:s:t::saml:u", "Unrecognized client; Resource type: , Identity type: saml"},
    };
    for (const auto& c : cases) {
        auto id = parse_client_id(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(id.has_value()) << c.text;
            continue;
        }
        // ASSERT leaves the test body, so the first text wrongly accepted hides the cases after
        // it; there would be no error to read from it.
        ASSERT_FALSE(id.has_value()) << c.text;
        EXPECT_EQ(id.error().full(), c.message) << c.text;
    }
}

// Scope and type count as a pair: oidc and saml belong to user_identity, and the same saml under
// identity is refused further down.
TEST(ClassifyClient, KnowsTheTenKinds) {
    const std::pair<std::pair<std::string_view, std::string_view>, V> table[] = {
        {{"identity", "gcp_idtoken"}, V::GcpIdToken},
        {{"identity", "gitlab_idtoken"}, V::GitlabIdToken},
        {{"identity", "github_idtoken"}, V::GithubIdToken},
        {{"identity", "terraform_idtoken"}, V::TerraformIdToken},
        {{"identity", "oidc_id_token"}, V::OidcIdToken},
        {{"identity", "aws_metadata"}, V::AwsMetadata},
        {{"identity", "aws_role"}, V::AwsRole},
        {{"identity", "kubernetes_serviceaccount_token"}, V::KubernetesServiceAccountToken},
        {{"user_identity", "oidc"}, V::UserOidc},
        {{"user_identity", "saml"}, V::UserSaml},
    };
    for (const auto& [pair, variant] : table) {
        auto kind = classify_client(pair.first, pair.second, "the-uuid");
        ASSERT_TRUE(kind.has_value()) << pair.second;
        EXPECT_EQ(*kind, (ClientKind{variant, "the-uuid"}));
    }
    EXPECT_FALSE(classify_client("Identity", "aws_role", "").has_value());
}

TEST(ParseLoginClientId, WrapsTheParseError) {
    auto ok = parse_login_client_id("orvane:s:acme:identity:aws_role:u", "api.example");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->tenant, "acme");
    EXPECT_EQ(ok->stack_domain, "api.example");
    EXPECT_EQ(ok->client.kind.variant, V::AwsRole);

    auto bad = parse_login_client_id("orvane:s:-x-:user_identity:oidc:u", "api.example");
    ASSERT_FALSE(bad.has_value());
    // plain() gives the outermost message alone, while full() appends the cause after a colon.
    EXPECT_EQ(bad.error().plain(), "Failed to parse client ID");
    EXPECT_EQ(bad.error().full(), "Failed to parse client ID: Invalid tenant ID in client ID: '-x-'");
}

TEST(CheckUserLoginClientId, AcceptsOnlyUserClients) {
    // Ends with the outer parse message and leaves its cause out, so too few parts, a wrong
    // prefix, a bad tenant and an unknown pair all read the same to the user.
    const std::string malformed = "That doesn't look like a valid login client ID: Failed to parse client ID";
    const std::string not_user =
        "That client ID is not for user login. Ask your Orvane admin for the user access client ID.";
    // An empty optional means accepted. A well-formed ID of a machine client gets not_user, but
    // identity with saml is no known pair and so counts as malformed.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"orvane:s:t:user_identity:oidc:u", std::nullopt},
        {"orvane:s:t:user_identity:saml:u", std::nullopt},
        {"orvane:s:t:identity:github_idtoken:u", not_user},
        {"orvane:s:t:identity:kubernetes_serviceaccount_token:u", not_user},
        {"a:b", malformed},
        {"other:s:t:user_identity:oidc:u", malformed},
        {"orvane:s:t!:user_identity:oidc:u", malformed},
        {"orvane:s:t:identity:saml:u", malformed},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(check_user_login_client_id(id, "api.example"), expected) << id;
}

}  // namespace
}  // namespace orv::desktop
