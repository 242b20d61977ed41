#pragma once
// Paths whose reading can wait for ever: a FIFO on POSIX, a named pipe on Windows,
// with a writer that holds it open and writes nothing (or, for a FIFO, with no writer
// at all); and a guard that turns a read stuck in one into a failure, not a hung test.
// Header-only.

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#endif

namespace orv::testing {

// Runs `read` on a thread of its own and gives its result, or nullopt when it has not
// returned within `limit`; then `unstick` is called, which must let it return.
template <class Read, class Unstick>
std::optional<std::invoke_result_t<Read>> returns_within(std::chrono::milliseconds limit, Read read,
                                                         Unstick unstick) {
    auto result = std::async(std::launch::async, std::move(read));
    if (result.wait_for(limit) == std::future_status::ready) return result.get();
    unstick();
    result.wait();
    return std::nullopt;
}

#ifndef _WIN32

class Fifo {
public:
    // With `held`, a writer holds it open from the start and writes nothing.
    Fifo(std::filesystem::path path, bool held) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path_.string() + ": " + std::strerror(errno));
        // Read and write: opening does not wait for a reader.
        if (held) writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~Fifo() { close_writer(); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Lets a reader that waits in it go on: `bytes` arrive, then the end.
    void finish(std::string_view bytes) {
        if (writer_ < 0) writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer_ >= 0 && !bytes.empty()) {
            [[maybe_unused]] const auto n = ::write(writer_, bytes.data(), bytes.size());
        }
        close_writer();
    }

private:
    void close_writer() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }
    std::filesystem::path path_;
    int writer_ = -1;
};

#else

// The only instance of a named pipe that a client may open and read from; nothing is
// written to it until finish().
class PipeServer {
public:
    explicit PipeServer(std::wstring_view name)
        : path_(L"\\\\.\\pipe\\" + std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId())),
          pipe_(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                 nullptr)) {}
    ~PipeServer() { close(); }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
    std::filesystem::path path() const { return path_; }
    HANDLE handle() const { return pipe_; }

    // Lets a client that waits in a read go on: `bytes` arrive, then the end.
    void finish(std::string_view bytes) {
        if (!ok()) return;
        DWORD n = 0;
        if (!bytes.empty()) WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        FlushFileBuffers(pipe_);
        close();
    }

private:
    void close() {
        if (ok()) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    std::wstring path_;
    HANDLE pipe_;
};

#endif

}  // namespace orv::testing
