#pragma once
#include <string_view>

namespace webshell {

// The content type of an asset, from its file extension (case-insensitive).
std::string_view mime_type_for(std::string_view path);

}  // namespace webshell
