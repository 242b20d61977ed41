#include "mime.hpp"

#include <array>
#include <utility>

namespace webshell {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& [e, type] : types) {
            if (ext.size() != e.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < e.size() && same; ++i) {
                char c = ext[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == e[i];
            }
            if (same) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace webshell
