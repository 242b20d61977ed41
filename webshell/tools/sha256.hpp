#pragma once
// SHA-256 (FIPS 180-4), Base64 and the policy's hash-source form of a script.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace webshell::tool {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// Standard alphabet with padding.
std::string base64(std::string_view bytes);
// "'sha256-<base64>'" over the text with every CR LF taken as one LF.
std::string hash_source(std::string_view script);
// The text with every CR LF replaced by LF.
std::string lf_line_ends(std::string_view text);

}  // namespace webshell::tool
