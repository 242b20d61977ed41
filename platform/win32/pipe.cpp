#include "orvane/platform/pipe.hpp"

#include <windows.h>

#include "orvane/base/text.hpp"

namespace orv::platform {
namespace {

asio::error_code win32_code(DWORD e) {
    return asio::error_code(static_cast<int>(e), asio::error::get_system_category());
}

Result<std::wstring> wide_name(std::string_view name) {
    if (!text::is_valid_utf8(name)) return fail(os_error(win32_code(ERROR_INVALID_NAME)));
    const std::u16string units = text::utf8_to_utf16(name);
    return std::wstring(units.begin(), units.end());
}

// The handle registered with the I/O completion port; closed when that fails.
Result<PipeStream> adopt(const asio::any_io_executor& ex, HANDLE h) {
    PipeStream stream(ex);
    asio::error_code ec;
    stream.assign(h, ec);
    if (ec) {
        ::CloseHandle(h);
        return fail(os_error(ec));
    }
    return stream;
}

class Win32PipeServer final : public PipeServer {
public:
    Win32PipeServer(const asio::any_io_executor& ex, std::wstring name, Options options)
        : ex_(ex), name_(std::move(name)), options_(options) {}
    ~Win32PipeServer() override { release(); }

    // A new instance, waiting for a client; the first one claims the name.
    Result<void> create_instance() {
        const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first_ ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        const HANDLE h = ::CreateNamedPipeW(name_.c_str(), open_mode,
                                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                            options_.single_instance ? 1 : PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                            nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(os_error(win32_code(::GetLastError())));
        first_ = false;
        auto stream = adopt(ex_, h);
        if (!stream) return std::unexpected(stream.error());
        next_.emplace(std::move(*stream));
        return {};
    }

    asio::awaitable<Result<PipeStream>> accept() override {
        if (!next_) {
            if (auto r = create_instance(); !r) co_return std::unexpected(r.error());
        }
        const HANDLE h = next_->native_handle();
        auto [ec] = co_await asio::async_initiate<decltype(use_tuple), void(asio::error_code)>(
            [this, h](auto handler) {
                asio::windows::overlapped_ptr op(ex_, [handler = std::move(handler)](asio::error_code e, std::size_t) mutable {
                    std::move(handler)(e);
                });
                if (::ConnectNamedPipe(h, op.get())) {
                    op.complete(asio::error_code(), 0);
                    return;
                }
                const DWORD e = ::GetLastError();
                if (e == ERROR_IO_PENDING) op.release();
                else if (e == ERROR_PIPE_CONNECTED) op.complete(asio::error_code(), 0);
                else op.complete(win32_code(e), 0);
            },
            use_tuple);
        if (ec) co_return fail(os_error(ec));
        PipeStream connected = std::move(*next_);
        next_.reset();
        // The next instance waits before this one is handed over, so that a client
        // never finds the name gone between two connections.
        if (!options_.single_instance) {
            if (auto r = create_instance(); !r) co_return std::unexpected(r.error());
        }
        co_return std::move(connected);
    }

    Result<void> occupy() override {
        if (filler_ != INVALID_HANDLE_VALUE) return {};
        if (!next_) {
            if (auto r = create_instance(); !r) return std::unexpected(r.error());
        }
        filler_ = ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
        if (filler_ == INVALID_HANDLE_VALUE) return fail(os_error(win32_code(::GetLastError())));
        return {};
    }

    void release() override {
        if (filler_ == INVALID_HANDLE_VALUE) return;
        ::CloseHandle(filler_);
        filler_ = INVALID_HANDLE_VALUE;
        // The instance goes back to waiting for a client.
        if (next_) ::DisconnectNamedPipe(next_->native_handle());
    }

private:
    asio::any_io_executor ex_;
    std::wstring name_;
    Options options_;
    bool first_ = true;
    std::optional<PipeStream> next_;
    HANDLE filler_ = INVALID_HANDLE_VALUE;
};

}  // namespace

Result<std::optional<PipeStream>> open_pipe(const asio::any_io_executor& ex, std::string_view name) {
    auto wide = wide_name(name);
    if (!wide) return std::unexpected(wide.error());
    // Identification only: the server may learn who we are but cannot act as us.
    const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_PIPE_BUSY) return std::optional<PipeStream>();
        return fail(os_error(win32_code(e)));
    }
    auto stream = adopt(ex, h);
    if (!stream) return std::unexpected(stream.error());
    return std::optional<PipeStream>(std::move(*stream));
}

std::size_t write_now(PipeStream&, std::string_view, asio::error_code& ec) {
    ec.clear();
    return 0;
}

bool is_end_of_stream(const asio::error_code& ec) {
    if (ec == asio::error::eof) return true;
    if (ec.category() != asio::error::get_system_category()) return false;
    return ec.value() == ERROR_BROKEN_PIPE || ec.value() == ERROR_PIPE_NOT_CONNECTED || ec.value() == ERROR_NO_DATA;
}

Result<std::unique_ptr<PipeServer>> PipeServer::create(const asio::any_io_executor& ex, std::string_view name,
                                                       Options options) {
    auto wide = wide_name(name);
    if (!wide) return std::unexpected(wide.error());
    auto server = std::make_unique<Win32PipeServer>(ex, std::move(*wide), options);
    if (auto r = server->create_instance(); !r) return std::unexpected(r.error());
    return std::unique_ptr<PipeServer>(std::move(server));
}

}  // namespace orv::platform
