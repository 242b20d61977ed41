#pragma once
// A file opened for reading only, without getting in the way of its writer: others
// may go on writing, renaming or deleting it while it is open (on Windows the handle
// shares read, write and delete access).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orv::platform {

class SharedFile {
public:
    // nullopt when the file cannot be opened (missing file or folder, no access).
    static std::optional<SharedFile> open_read(const std::filesystem::path& path);

    SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid; }
    SharedFile& operator=(SharedFile&& other) noexcept;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    ~SharedFile();

    // Whether this is a file on a disk, not a folder, a device, a FIFO, a socket or a
    // pipe, whose reading could block or never reach an end.
    bool is_regular() const;
    // The size of the open file now; nullopt when the system cannot tell.
    std::optional<std::uint64_t> size() const;
    // Moves the read position to `offset` from the beginning; false when that fails.
    bool seek(std::uint64_t offset);
    // Appends whatever lies between the read position and the end of the file, also
    // what was written after size() was asked, but never more than `limit` bytes. A
    // read failure ends the reading quietly.
    void read_to_end(std::string& out, std::size_t limit);

private:
    static constexpr std::intptr_t invalid = -1;
    explicit SharedFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_;  // a file descriptor, or a HANDLE on Windows
};

}  // namespace orv::platform
