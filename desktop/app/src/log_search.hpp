#pragma once
// What the command takes from log_search.cpp beyond the public header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/datetime.hpp"
#include "orvane/base/error.hpp"

namespace orv::app::detail {

// The "get_logs" reply of read_logs_at, written from the records without entries
// between.
Result<std::string> read_logs_json_at(const std::filesystem::path& logs_dir, std::optional<std::int64_t> since_minutes,
                                      std::string_view query, DateTime now);

}  // namespace orv::app::detail
