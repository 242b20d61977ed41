#pragma once
// The opener plug-in: opens addresses and paths with the system's default handler,
// and gives pages opener.openUrl / openPath / revealItemInDir and the handling of
// links that ask for a new browsing context.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"
#include "webshell/app.hpp"

namespace webshell::opener {

struct Options {
    // The program that opens an address or a path, started detached with it as its
    // one argument, looked up on PATH.
    std::string program = "xdg-open";
};

class Opener final : public Plugin {
public:
    explicit Opener(Options options = {}) : options_(std::move(options)) {}
    std::string_view name() const override { return "opener"; }
    std::string_view page_script() const override;
    bool invoke(PluginCall& call) override;

    // Native use, without a permission check.
    orv::Result<void> open_url(std::string_view url) const;
    // The path must exist; a folder opens in the file manager.
    orv::Result<void> open_path(const std::filesystem::path& path) const;
    // Shows the folder that holds `path`.
    orv::Result<void> reveal_item_in_dir(const std::filesystem::path& path) const;

private:
    orv::Result<void> launch(const std::string& argument) const;
    Options options_;
};

std::unique_ptr<Plugin> plugin(Options options = {});

// The application's opener plug-in, or null when it registered none.
const Opener* of(const App& app);

}  // namespace webshell::opener
