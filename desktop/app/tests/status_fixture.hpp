#pragma once
// Shared by the status tests: an application state whose pipes are the test's own.

#include <memory>
#include <string>

#include "orvane/app/app_state.hpp"

namespace orv::app::fixture {

// Paths whose per-user pipe prefix is `pipe_prefix`, so that a test's stand-in daemons
// serve `pipe_prefix` + "\credentiald" and "\proxyd" and nobody else's.
inline desktop::DesktopPaths paths_with_pipe_prefix(std::string pipe_prefix) {
    const auto dir = *platform::Utf8Path::from_utf8("unused");
    return desktop::DesktopPaths{dir, dir, dir, std::move(pipe_prefix)};
}

}  // namespace orv::app::fixture
