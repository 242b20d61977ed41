#pragma once
// The child's command line, quoted so that the MSVC run-time (and CommandLineToArgvW) splits
// it back into the same list of arguments.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::launcher {

// Appends one argument: in double quotes when it is empty or holds a blank or a tab; a quote
// gets a backslash and the backslashes right before it are doubled, as are the backslashes
// that end a quoted argument. Other backslashes stay single.
void append_argument(std::wstring& line, std::wstring_view arg);

// The program in double quotes, then each argument after one blank.
std::wstring command_line(std::wstring_view program, std::span<const std::wstring> args);

// `name` in the folder that holds `own_path`, with a backslash between them unless the folder
// already ends with a separator; nothing when the path has no folder part.
std::optional<std::wstring> beside(std::wstring_view own_path, std::wstring_view name);

}  // namespace orv::launcher
