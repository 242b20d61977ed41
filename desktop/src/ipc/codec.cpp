/*
 * Holds the codec's non-template parts: reading date-times and checking finished output for UTF-8.
 */
#include "orvane/desktop/ipc_codec.hpp"

#include "orvane/base/text.hpp"

namespace orv::desktop::ipc {

Result<DateTime> read_date_time(const json::Value& v) {
    if (v.type != json::Type::string) return std::unexpected(json::invalid_type(v, "an RFC 3339 date-time string"));
    auto text = json::read_string(v);
    if (!text) return std::unexpected(text.error());
    auto t = parse_date_time(*text, json_date_time_syntax);
    // Reports the value's position in the JSON along with the parser's message.
    if (!t) return std::unexpected(json::error_at(v.position, t.error().message()));
    return *t;
}

Result<void> check_encoded(std::string& out, std::size_t start) {
    if (text::is_valid_utf8(std::string_view(out).substr(start))) return {};
    // Cuts back to the old length, so text before start survives.
    out.resize(start);
    return fail("a text to be written is not valid UTF-8");
}

}  // namespace orv::desktop::ipc
