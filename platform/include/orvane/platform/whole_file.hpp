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

// Only a file on a disk is read: a FIFO, a pipe, a socket or a device fails at once,
// with the system's would-block error (Windows: "not supported"), as its read could
// wait for ever or never end.
std::expected<std::string, FileReadError> read_whole_file(const PlatformPath& path);

}  // namespace orv::platform
