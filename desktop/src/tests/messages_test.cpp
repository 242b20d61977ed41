// The daemon messages on the pipes: how each is written, and what a reply line may
// and may not look like.

#include <gtest/gtest.h>

#include <string>

#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/ipc_codec.hpp"
#include "orvane/desktop/proxy_daemon.hpp"

namespace orv::desktop {
namespace {

template <class T>
std::string encoded(const T& message) {
    std::string out;
    auto r = ipc::encode_message(out, message);
    EXPECT_TRUE(r.has_value()) << r.error().full();
    return out;
}

TEST(MessageWriting, EveryRequestVariantWithKeysInDeclaredOrder) {
    using namespace credential_request;
    StoreNewSeparateCredentialsReq separate;
    separate.client_id = "c";
    separate.stack_domain = "s.example";
    separate.oauth_client_id = "o";
    separate.user_idp_issuer_url = "https://idp.example/";
    separate.user_access_token = "ua";
    separate.user_expires_at = "soon";
    separate.orvane_access_token = "oa";
    separate.orvane_expires_at = "later";
    StoreNewSeparateCredentialsReq separate_full = separate;
    separate_full.resource_set_id = "r";
    separate_full.oauth_client_secret = "sec";
    separate_full.user_refresh_token = "ur";
    separate_full.orvane_refresh_token = "or";
    StoreNewOrvaneIdpBrokeredCredentialsReq brokered{"o", "s.example", "tok",
                                                     parse_date_time("2024-03-01T02:00:00.25+02:00").value(), "ref"};

    const std::pair<CredentialDaemonRequest, std::string> credential[] = {
        {CredentialStatusReq{}, R"("CredentialStatusReq")"},
        {VornhubCommanderAccessTokenReq{}, R"("VornhubCommanderAccessTokenReq")"},
        {DaemonStatusReq{}, R"("DaemonStatusReq")"},
        {separate,
         R"({"StoreNewSeparateCredentialsReq":{"client_id":"c","resource_set_id":null,"stack_domain":"s.example",)"
         R"("oauth_client_id":"o","oauth_client_secret":null,"user_idp_issuer_url":"https://idp.example/",)"
         R"("user_access_token":"ua","user_refresh_token":null,"user_expires_at":"soon",)"
         R"("orvane_access_token":"oa","orvane_refresh_token":null,"orvane_expires_at":"later"}})"},
        {separate_full,
         R"({"StoreNewSeparateCredentialsReq":{"client_id":"c","resource_set_id":"r","stack_domain":"s.example",)"
         R"("oauth_client_id":"o","oauth_client_secret":"sec","user_idp_issuer_url":"https://idp.example/",)"
         R"("user_access_token":"ua","user_refresh_token":"ur","user_expires_at":"soon",)"
         R"("orvane_access_token":"oa","orvane_refresh_token":"or","orvane_expires_at":"later"}})"},
        {brokered,
         R"({"StoreNewOrvaneIdpBrokeredCredentialsReq":{"oauth_client_id":"o","stack_domain":"s.example",)"
         R"("access_token":"tok","expires_at":"2024-03-01T00:00:00.250Z","refresh_token":"ref"}})"},
        {ShutdownCmd{}, R"("ShutdownCmd")"},
        {Logout{}, R"("Logout")"},
    };
    for (const auto& [message, json] : credential) EXPECT_EQ(encoded(message), json);

    const std::pair<ProxyDaemonRequest, std::string> proxy[] = {
        {proxy_request::DaemonStatusReq{}, R"("DaemonStatusReq")"},
        {proxy_request::NewVornhubCommanderAccessToken{"t\"\\\x01\n\xC3\xA9"},
         R"({"NewVornhubCommanderAccessToken":{"access_token":"t\"\\\u0001\n)" "\xC3\xA9" R"("}})"},
        {proxy_request::Logout{}, R"("Logout")"},
        {proxy_request::ShutdownCmd{}, R"("ShutdownCmd")"},
    };
    for (const auto& [message, json] : proxy) EXPECT_EQ(encoded(message), json);
}

TEST(MessageWriting, ResponsesWriteAbsentValuesAsNullAndReadBackEqual) {
    const CredentialStatus logged_in{parse_date_time("2030-01-02T03:04:05Z").value(), Tenancy{"acme", "acme.example"}};
    const std::pair<CredentialDaemonResponse, std::string> cases[] = {
        {credential_response::CredentialStatusResp{},
         R"({"CredentialStatusResp":{"token_expires_at":null,"existing_tenancy":null}})"},
        {credential_response::CredentialStatusResp{logged_in},
         R"({"CredentialStatusResp":{"token_expires_at":"2030-01-02T03:04:05Z",)"
         R"("existing_tenancy":{"tenant":"acme","stack_domain":"acme.example"}}})"},
        {credential_response::DaemonStatusResp{{4294967295u, "file"}},
         R"({"DaemonStatusResp":{"pid":4294967295,"credential_storage":"file"}})"},
        {credential_response::VornhubCommanderAccessTokenResp{}, R"({"VornhubCommanderAccessTokenResp":{"access_token":null}})"},
        {credential_response::StoreNewSeparateCredentialsResp{{"no"}},
         R"({"StoreNewSeparateCredentialsResp":{"error_message":"no"}})"},
        {credential_response::StoreNewOrvaneIdpBrokeredCredentialsResp{},
         R"({"StoreNewOrvaneIdpBrokeredCredentialsResp":{"error_message":null}})"},
        {credential_response::LogoutResp{}, R"({"LogoutResp":{"error_message":null}})"},
    };
    for (const auto& [message, json] : cases) {
        EXPECT_EQ(encoded(message), json);
        auto back = ipc::decode_message<CredentialDaemonResponse>(json);
        ASSERT_TRUE(back.has_value()) << json << ": " << back.error().full();
        EXPECT_EQ(back->index(), message.index()) << json;
        EXPECT_EQ(encoded(*back), json);
    }
    const ProxyDaemonResponse status{proxy_response::DaemonStatusResp{{7, {{8000, "web"}, {65535, ""}}}}};
    EXPECT_EQ(encoded(status),
              R"({"DaemonStatusResp":{"pid":7,"listening_ports":[{"port":8000,"label":"web"},{"port":65535,"label":""}]}})");
}

TEST(MessageWriting, RefusesTextThatIsNotUtf8) {
    std::string out = "kept";
    auto r = ipc::encode_message(out, ProxyDaemonRequest{proxy_request::NewVornhubCommanderAccessToken{"a\xFF"}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(out, "kept");
}

struct Reading {
    std::string line;
    std::string error;  // empty: accepted
};

template <class T>
void check_reading(const Reading& c, const std::function<void(const T&)>& accepted = {}) {
    auto r = ipc::decode_message<T>(c.line);
    if (c.error.empty()) {
        ASSERT_TRUE(r.has_value()) << c.line << ": " << r.error().full();
        if (accepted) accepted(*r);
    } else {
        ASSERT_FALSE(r.has_value()) << c.line;
        EXPECT_EQ(r.error().full(), c.error) << c.line;
    }
}

TEST(MessageReading, CredentialStatusReplies) {
    const std::string utc_expiry = "2024-03-01T10:00:00Z";
    const Reading logged_out[] = {
        {R"({"CredentialStatusResp":{"token_expires_at":null,"existing_tenancy":null}})" "\n", ""},
        {R"({"CredentialStatusResp":{}})" "\n", ""},
        {R"({"CredentialStatusResp":[null,null]})", ""},
        {" \t{ \"CredentialStatusResp\" : { } } \r\n", ""},
        {R"({"CredentialStatusResp":{"unknown":{"deep":[1,{"x":null}]}}})", ""},
    };
    for (const auto& c : logged_out)
        check_reading<CredentialDaemonResponse>(c, [&](const CredentialDaemonResponse& m) {
            const auto& s = std::get<credential_response::CredentialStatusResp>(m).data;
            EXPECT_EQ(s, CredentialStatus{}) << c.line;
        });

    const Reading logged_in[] = {
        {R"({"CredentialStatusResp":{"token_expires_at":"2024-03-01T12:00:00+02:00","existing_tenancy":{"tenant":"t","stack_domain":"d"}}})", ""},
        {R"({"CredentialStatusResp":{"existing_tenancy":{"stack_domain":"d","tenant":"t","port":1},"token_expires_at":"2024-03-01 10:00:00utc"}})", ""},
        {R"({"CredentialStatusResp":["2024-03-01t09:30:00-00:30",["t","d"]]})", ""},
    };
    for (const auto& c : logged_in)
        check_reading<CredentialDaemonResponse>(c, [&](const CredentialDaemonResponse& m) {
            const auto& s = std::get<credential_response::CredentialStatusResp>(m).data;
            ASSERT_TRUE(s.token_expires_at.has_value());
            EXPECT_EQ(format_date_time(*s.token_expires_at), utc_expiry) << c.line;
            EXPECT_EQ(s.existing_tenancy, (Tenancy{"t", "d"})) << c.line;
        });

    const Reading refused[] = {
        {R"({"CredentialStatusResp":{"existing_tenancy":{"tenant":"t"}}})",
         "missing field `stack_domain` at line 1 column 45"},
        {R"("CredentialStatusResp")",
         "invalid type: unit variant, expected variant `CredentialStatusResp` with data at line 1 column 1"},
        {R"({"CredentialStatusResp":{},"extra":1})",
         "invalid value: map with 2 keys, expected enum CredentialDaemonResponse as a map with a single key at line 1 column 1"},
        {R"({"CredentialStatusResp":{"token_expires_at":null,"token_expires_at":null}})",
         "duplicate field `token_expires_at` at line 1 column 50"},
        {R"({"CredentialStatusResp":[null,null,null]})", "trailing characters at line 1 column 36"},
        {R"({"CredentialStatusResp":[null]})",
         "invalid length 1, expected struct CredentialStatus with 2 elements at line 1 column 25"},
        {R"({"CredentialStatusResp":{"token_expires_at":"2024-03-01T10:00:00"}})",
         "invalid RFC 3339 date-time: expected an offset such as \"Z\" or \"+01:00\" at line 1 column 45"},
        {R"({"CredentialStatusResp":{"token_expires_at":"2024-02-30T10:00:00Z"}})",
         "invalid RFC 3339 date-time: no such day in that month at line 1 column 45"},
        {R"({"CredentialStatusResp":{"token_expires_at":1709287200}})",
         "invalid type: integer `1709287200`, expected an RFC 3339 date-time string at line 1 column 45"},
        {R"({"credentialStatusResp":{}})",
         "unknown variant `credentialStatusResp`, expected one of `CredentialStatusResp`, `DaemonStatusResp`, "
         "`VornhubCommanderAccessTokenResp`, `StoreNewSeparateCredentialsResp`, "
         "`StoreNewOrvaneIdpBrokeredCredentialsResp`, `LogoutResp` at line 1 column 2"},
        {R"({"CredentialStatusResp":{}} {"CredentialStatusResp":{}})", "trailing characters at line 1 column 29"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"[]", "invalid type: sequence, expected enum CredentialDaemonResponse at line 1 column 1"},
    };
    for (const auto& c : refused) check_reading<CredentialDaemonResponse>(c);
}

TEST(MessageReading, DaemonStatusPidRange) {
    const Reading cases[] = {
        {R"({"DaemonStatusResp":{"pid":4294967295,"credential_storage":"x"}})", ""},
        {R"({"DaemonStatusResp":[0,"x"]})", ""},
        {R"({"DaemonStatusResp":{"pid":4294967296,"credential_storage":"x"}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"DaemonStatusResp":{"pid":-1,"credential_storage":"x"}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 28"},
        {R"({"DaemonStatusResp":{"pid":1.5,"credential_storage":"x"}})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 28"},
        {R"({"DaemonStatusResp":{"pid":1}})", "missing field `credential_storage` at line 1 column 21"},
        {R"({"DaemonStatusResp":{"pid":1,"credential_storage":null}})",
         "invalid type: null, expected a string at line 1 column 51"},
    };
    for (const auto& c : cases) check_reading<CredentialDaemonResponse>(c);
}

TEST(MessageReading, ProxyStatusReplies) {
    struct PortCase {
        std::string ports;
        std::string error;
    };
    const PortCase cases[] = {
        {R"([])", ""},
        {R"([{"port":65535,"label":"top"}])", ""},
        {R"([[8080,"web"],{"label":"ssh","port":22,"colour":"red"}])", ""},
        {R"([{"port":0,"label":"x"}])", "invalid value: integer `0`, expected a nonzero u16 at line 1 column 58"},
        {R"([{"port":80,"label":"a"},{"port":0,"label":"x"}])",
         "invalid value: integer `0`, expected a nonzero u16 at line 1 column 82"},
        {R"([{"port":65536,"label":"x"}])",
         "invalid value: integer `65536`, expected a nonzero u16 at line 1 column 58"},
        {R"([{"port":-1,"label":"x"}])", "invalid value: integer `-1`, expected a nonzero u16 at line 1 column 58"},
        {R"([{"port":80.0,"label":"x"}])",
         "invalid type: floating point `80.0`, expected a nonzero u16 at line 1 column 58"},
        {R"([[8080]])", "invalid length 1, expected struct ListeningPortDesc with 2 elements at line 1 column 50"},
        {R"(null)", "invalid type: null, expected a sequence at line 1 column 49"},
    };
    for (const auto& c : cases) {
        const std::string line = R"({"DaemonStatusResp":{"pid":12,"listening_ports":)" + c.ports + "}}";
        check_reading<ProxyDaemonResponse>({line, c.error}, [&](const ProxyDaemonResponse& m) {
            const auto& s = std::get<proxy_response::DaemonStatusResp>(m).data;
            EXPECT_EQ(s.pid, 12u);
            std::string back;
            json::Writer w(back);
            ipc::write_value(w, s.listening_ports);
            EXPECT_EQ(back, json::write(json::parse(c.ports).value()).find("colour") == std::string::npos
                                ? json::write(json::parse(c.ports).value())
                                : R"([{"port":8080,"label":"web"},{"port":22,"label":"ssh"}])");
        });
    }
    const Reading refused[] = {
        {R"({"DaemonStatusResp":{"pid":1}})", "missing field `listening_ports` at line 1 column 21"},
        {R"({"DaemonStatusResp":{"listening_ports":[]}})", "missing field `pid` at line 1 column 21"},
        {R"({"DaemonStatusResp":[1,[],2]})", "trailing characters at line 1 column 27"},
        {R"("DaemonStatusResp")",
         "invalid type: unit variant, expected variant `DaemonStatusResp` with data at line 1 column 1"},
        {R"({"CredentialStatusResp":{}})",
         "unknown variant `CredentialStatusResp`, expected one of `DaemonStatusResp` at line 1 column 2"},
        {R"({"DaemonStatusResp":{"pid":1,"listening_ports":[]},"x":0})",
         "invalid value: map with 2 keys, expected enum ProxyDaemonResponse as a map with a single key at line 1 column 1"},
    };
    for (const auto& c : refused) check_reading<ProxyDaemonResponse>(c);
    check_reading<ProxyDaemonResponse>({R"({"DaemonStatusResp":[1,[]]})", ""});
}

TEST(MessageReading, RequestsReadBackAsWritten) {
    const std::string lines[] = {
        R"("CredentialStatusReq")",
        R"({"Logout":null})",
        R"({"StoreNewOrvaneIdpBrokeredCredentialsReq":["o","d","a","2024-03-01T00:00:00+01:00","r"]})",
    };
    for (const auto& line : lines) {
        auto r = ipc::decode_message<CredentialDaemonRequest>(line);
        ASSERT_TRUE(r.has_value()) << line << ": " << r.error().full();
    }
    auto brokered = ipc::decode_message<CredentialDaemonRequest>(lines[2]).value();
    EXPECT_EQ(format_date_time(std::get<credential_request::StoreNewOrvaneIdpBrokeredCredentialsReq>(brokered).expires_at),
              "2024-02-29T23:00:00Z");
    EXPECT_FALSE(ipc::decode_message<CredentialDaemonRequest>(R"({"Logout":{}})").has_value());
    EXPECT_FALSE(ipc::decode_message<ProxyDaemonRequest>(R"("NewVornhubCommanderAccessToken")").has_value());
    EXPECT_FALSE(ipc::decode_message<ProxyDaemonRequest>(R"("daemonStatusReq")").has_value());
}

}  // namespace
}  // namespace orv::desktop
