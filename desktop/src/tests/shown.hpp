#pragma once
// How the daemon tests compare a client's outcome: one text for a value or an error.

#include <string>

#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"
#include "orvane/desktop/ipc_codec.hpp"

namespace orv::desktop::daemon_tests {

// The status as JSON, or "error: " and the full error chain.
template <class T>
std::string shown(const Result<T>& r) {
    if (!r) return "error: " + r.error().full();
    std::string out;
    json::Writer w(out);
    ipc::write_value(w, *r);
    return out;
}

}  // namespace orv::desktop::daemon_tests
