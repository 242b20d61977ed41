#pragma once
// Pipe names of the two daemons: each has a per-user pipe under the user's pipe
// prefix and a machine-wide one. Pipe names are the same text on every build (on
// Linux they name abstract Unix sockets), so they are joined with "\" everywhere.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"
#include "orvane/desktop/paths.hpp"

namespace orv::desktop {

// "\\.\pipe\orvane_desktop\", the start of every machine-wide pipe name.
inline constexpr std::string_view global_pipe_root = "\\\\.\\pipe\\orvane_desktop\\";

class DaemonPipes {
public:
    virtual ~DaemonPipes() = default;
    // pipe_prefix + "\" + the daemon's identifier.
    virtual Result<std::string> user_pipe_name() const = 0;
    // Exactly one name: global_pipe_root + the identifier.
    virtual std::vector<std::string> global_pipe_names() const = 0;
    // The per-user name, then the machine-wide one.
    virtual Result<std::vector<std::string>> pipe_names() const = 0;
};

// A provider for the daemon named `identifier`, owning its own copy of the paths.
class NamedDaemonPipes : public DaemonPipes {
public:
    NamedDaemonPipes(DesktopPaths paths, std::string_view identifier)
        : paths_(std::move(paths)), identifier_(identifier) {}
    Result<std::string> user_pipe_name() const override;
    std::vector<std::string> global_pipe_names() const override;
    Result<std::vector<std::string>> pipe_names() const override;

private:
    DesktopPaths paths_;
    std::string identifier_;
};

class CredentialDaemonPipes : public NamedDaemonPipes {
public:
    static constexpr std::string_view identifier = "credentiald";
    explicit CredentialDaemonPipes(DesktopPaths paths) : NamedDaemonPipes(std::move(paths), identifier) {}
};

class ProxyDaemonPipes : public NamedDaemonPipes {
public:
    static constexpr std::string_view identifier = "proxyd";
    explicit ProxyDaemonPipes(DesktopPaths paths) : NamedDaemonPipes(std::move(paths), identifier) {}
};

std::unique_ptr<DaemonPipes> boxed_proxy_pipes(const DesktopPaths& paths);
std::unique_ptr<DaemonPipes> boxed_credential_pipes(const DesktopPaths& paths);

}  // namespace orv::desktop
