#pragma once
// Tests of the tool runner drive the stand-in kvr through a state folder of their own:
// its hooks file says what a command line does, its calls log says which ran.
// Header-only; the test program links orvane_platform.

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/platform/environment.hpp"
#include "orvane/testing/support.hpp"

namespace orv::testing {

inline std::string utf8_of(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Sets (or with nullopt removes) a variable while the object lives.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string_view> value)
        : name_(std::move(name)), old_(platform::env_var(name_)) {
        platform::set_env(name_, value);
    }
    ~ScopedEnv() {
        if (old_) platform::set_env_native(name_, *old_);
        else platform::set_env(name_, std::nullopt);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<platform::NativeString> old_;
};

class KvrStandin {
public:
    KvrStandin() : env_("ORVANE_STANDIN_DIR", utf8_of(dir_.path() / "state")) {}

    std::filesystem::path state() const { return dir_.path() / "state"; }
    const TempDir& dir() const { return dir_; }

    // The hooks file: a JSON object from command-line prefixes to what they do.
    void hooks(std::string_view json) const { dir_.write("state/kvr-hooks.json", json); }

    // One JSON array of argument words per run, oldest first.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(state() / "kvr-calls.jsonl"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace orv::testing
