/*
 * Builds one line of text from an error and its causes, outermost first.
 */
#include "orvane/base/error.hpp"

namespace orv {

std::string Error::full() const {
    std::string text = message_;
    for (const Error* c = cause(); c != nullptr; c = c->cause()) {
        text += ": ";
        text += c->message();
    }
    return text;
}

}  // namespace orv
