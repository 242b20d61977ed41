#pragma once
// UTF-8 and UTF-16 text helpers.

#include <cstddef>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::text {

// Length of the valid UTF-8 prefix of `bytes` (the whole size when valid).
std::size_t valid_utf8_prefix(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// Decodes UTF-8, putting one U+FFFD in place of each maximal invalid sequence.
std::string lossy_utf8(std::string_view bytes);

// UTF-16 to UTF-8: strict refuses an unpaired surrogate, lossy writes U+FFFD for it.
Result<std::string> utf16_to_utf8(std::u16string_view units);
std::string utf16_to_utf8_lossy(std::u16string_view units);
// UTF-8 (assumed valid) to UTF-16.
std::u16string utf8_to_utf16(std::string_view utf8);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

// Decodes the scalar value at `pos` of valid UTF-8 and advances `pos`.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Unicode White_Space property.
bool is_white_space(char32_t cp);
// Removes White_Space characters at both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace orv::text
