#pragma once
// Reading a whole file into memory, telling "not there" apart from other failures.

#include <expected>
#include <string>

#include "orvane/platform/path.hpp"

namespace orv::platform {

struct FileReadError {
    // The system's not-found kind: POSIX ENOENT; Windows errors 2 (file), 3 (path),
    // 15 (drive), 53 (network path) and 67 (network name).
    bool not_found = false;
    // The system's text, then " (os error N)".
    std::string message;
};

std::expected<std::string, FileReadError> read_whole_file(const PlatformPath& path);

}  // namespace orv::platform
