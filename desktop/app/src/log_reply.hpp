#pragma once
// The reply writer's pieces that log_search.cpp shares: it writes the "get_logs" reply
// straight from the records, with no entries between.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "orvane/base/datetime.hpp"

namespace orv::app::detail {

// The most bytes that put_json_string writes for `s`: each byte that needs an escape
// counted at the longest, six.
std::size_t json_string_bound(std::string_view s);
// The JSON writer's string form of `s`, quoted, at `o`; gives the end of what it wrote.
char* put_json_string(char* o, std::string_view s);

// The most that put_json_date_time writes: a quoted format_date_time of any instant.
constexpr std::size_t json_date_time_bound = 64;
// format_date_time, quoted.
char* put_json_date_time(char* o, DateTime t);

inline char* put_bytes(char* o, std::string_view s) {
    std::memcpy(o, s.data(), s.size());
    return o + s.size();
}

constexpr std::string_view json_timestamp_key = "{\"timestamp\":", json_source_key = ",\"source\":",
                           json_text_key = ",\"text\":";

// The JSON array of `count` entries, entry(i) giving the time stamp, source and text of
// each, as write_log_entry writes them.
template <typename Entry>
std::string reply_json(std::size_t count, Entry entry) {
    std::size_t bound = 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [timestamp, source, text] = entry(i);
        bound += json_timestamp_key.size() + json_date_time_bound + json_source_key.size() +
                 json_string_bound(source) + json_text_key.size() + json_string_bound(text) + 2;
    }
    std::string out;
    out.resize_and_overwrite(bound, [&](char* begin, std::size_t) {
        char* o = begin;
        *o++ = '[';
        for (std::size_t i = 0; i < count; ++i) {
            const auto [timestamp, source, text] = entry(i);
            if (i > 0) *o++ = ',';
            o = put_bytes(o, json_timestamp_key);
            if (timestamp) o = put_json_date_time(o, *timestamp);
            else o = put_bytes(o, "null");
            o = put_bytes(o, json_source_key);
            o = put_json_string(o, source);
            o = put_bytes(o, json_text_key);
            o = put_json_string(o, text);
            *o++ = '}';
        }
        *o++ = ']';
        return static_cast<std::size_t>(o - begin);
    });
    return out;
}

}  // namespace orv::app::detail
