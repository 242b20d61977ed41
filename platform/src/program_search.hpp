#pragma once
// The parts of the program search that both process runners share.

#include <vector>

#include "orvane/platform/environment.hpp"
#include "orvane/platform/path.hpp"

namespace orv::platform::detail {

// A name without a folder in it (on Windows not even a drive), which is looked up in PATH.
bool is_bare_name(const NativeString& program);

// The absolute folders of a PATH value, in order. Empty and relative entries are left
// out: they name the current folder or one below it, where anyone may leave a program.
std::vector<PlatformPath> search_folders(const NativeString& path_value);

}  // namespace orv::platform::detail
