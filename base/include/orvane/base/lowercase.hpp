#pragma once
// Full Unicode lower-casing in the root locale: one code point may become several
// (U+0130 gives "i" and U+0307), and a capital sigma at the end of a word becomes
// the final form U+03C2.

#include <string>
#include <string_view>

namespace orv::text {

// `utf8` must be valid UTF-8. ICU does the work where the build has it; elsewhere the
// built-in tables do, which give the same results.
std::string to_lower(std::string_view utf8);
// The same into `out` (replacing its content), so that a loop can reuse one buffer.
void to_lower(std::string_view utf8, std::string& out);

// The lower-casing of ASCII text into `out`, byte for byte at the same offsets; false
// (and `out` unspecified) when `text` holds anything else.
bool to_lower_ascii(std::string_view text, std::string& out);

// Always the built-in tables (generated from ICU by base/tools/lowercase_table_gen.cpp).
std::string to_lower_builtin(std::string_view utf8);

}  // namespace orv::text
