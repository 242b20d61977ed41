#pragma once
// Helpers for tests: real temporary folders and the programs built beside the test.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `relative` (folders made as needed) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// The folder of the running test program.
std::filesystem::path exe_dir();
// A program built into the same folder as the test ("kvr" gives kvr.exe on Windows).
std::filesystem::path program(std::string_view name);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

#ifndef _WIN32
// Caps the address space of this process at what it uses now and `more` bytes besides,
// for a child of a death test that must run out of memory before the machine does.
void cap_address_space(std::size_t more);
#endif

}  // namespace orv::testing
