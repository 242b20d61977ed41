#include "orvane/platform/shared_file.hpp"

namespace orv::platform {

// Opening, closing and reading are the system's; see posix/ and win32/.

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = invalid;
    }
    return *this;
}

SharedFile::~SharedFile() { close(); }

}  // namespace orv::platform
