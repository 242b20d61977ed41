#pragma once
// Small readers over orv::json for the tool's input files, which refuse unknown keys
// so that a misspelt setting is an error instead of a silent default.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/json.hpp"

namespace webshell::tool {

orv::Result<void> only_keys(const orv::json::Value& v, std::string_view what,
                            std::initializer_list<std::string_view> keys);
orv::Result<std::vector<std::string>> read_strings(const orv::json::Value& v);

}  // namespace webshell::tool
