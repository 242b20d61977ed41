#pragma once
// Extending a page's content-security policy with what the framework itself brings.

#include <span>
#include <string>
#include <string_view>

namespace webshell {

struct PolicyAdditions {
    std::string_view script_nonce;              // base64, without the quotes
    std::string_view style_nonce;
    std::span<const std::string_view> script_hashes;  // "'sha256-...'" as written
};

// Adds the script nonce and hash sources to "script-src" and the style nonce to
// "style-src". A missing directive starts from "default-src" (or 'self'), so that
// adding to it never widens what the policy allowed. A directive that allows
// 'unsafe-inline' is left alone: a nonce or hash there would switch that off.
// An empty policy stays empty.
std::string extend_policy(std::string_view policy, const PolicyAdditions& add);

// A fresh random nonce, base64 of 18 random bytes.
std::string make_nonce();

}  // namespace webshell
