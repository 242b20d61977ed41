/*
 * Composes the pipe names of a daemon from the user's prefix, the global root and the daemon's
 * identifier.
 */
#include "orvane/desktop/pipes.hpp"

namespace orv::desktop {

Result<std::string> NamedDaemonPipes::user_pipe_name() const {
    std::string name = paths_.pipe_prefix;
    // Adds a separator only when one is missing; an empty prefix yields the bare identifier.
    if (!name.empty() && name.back() != '\\') name += '\\';
    return name + identifier_;
}

std::vector<std::string> NamedDaemonPipes::global_pipe_names() const {
    return {std::string(global_pipe_root) + identifier_};
}

Result<std::vector<std::string>> NamedDaemonPipes::pipe_names() const {
    auto user = user_pipe_name();
    if (!user) return std::unexpected(user.error());
    // The user's own pipe comes first, ahead of the global one.
    std::vector<std::string> names{std::move(*user)};
    for (auto& g : global_pipe_names()) names.push_back(std::move(g));
    return names;
}

// The returned object is built from a copy of the paths, not from the caller's object.
std::unique_ptr<DaemonPipes> boxed_proxy_pipes(const DesktopPaths& paths) {
    return std::make_unique<ProxyDaemonPipes>(clone_desktop_paths(paths));
}

std::unique_ptr<DaemonPipes> boxed_credential_pipes(const DesktopPaths& paths) {
    return std::make_unique<CredentialDaemonPipes>(clone_desktop_paths(paths));
}

}  // namespace orv::desktop
