#pragma once
// Error values: a message over an optional cause, which is again an error value.

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace orv {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    const std::string& message() const { return message_; }
    const Error* cause() const { return cause_.get(); }

    // The outermost message alone.
    const std::string& plain() const { return message_; }
    // The message, then ": " and each cause's message in turn.
    std::string full() const;

    // This error as the cause of a new one with the given context message.
    Error context(std::string message) const& { return Error(std::move(message), *this); }

    friend bool operator==(const Error& a, const Error& b) { return a.full() == b.full(); }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace orv
