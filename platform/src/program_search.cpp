#include "program_search.hpp"

#include <ranges>

namespace orv::platform::detail {

bool is_bare_name(const NativeString& program) {
#ifdef _WIN32
    return !program.empty() && program.find_first_of(L"\\/:") == NativeString::npos;
#else
    return !program.empty() && program.find('/') == NativeString::npos;
#endif
}

std::vector<PlatformPath> search_folders(const NativeString& path_value) {
#ifdef _WIN32
    constexpr wchar_t separator = L';';
#else
    constexpr char separator = ':';
#endif
    std::vector<PlatformPath> folders;
    for (const auto part : std::views::split(path_value, separator)) {
        NativeString entry(part.begin(), part.end());
#ifdef _WIN32
        // An entry may be written in quotes, which no Windows file name holds.
        std::erase(entry, L'"');
#endif
        PlatformPath folder(std::move(entry));
        if (folder.is_absolute()) folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace orv::platform::detail
