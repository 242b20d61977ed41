#pragma once
// Pieces of the stand-in kvr tool shared by its source files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"

namespace orv::kvr {

// Everything a command writes and its exit code.
struct Outcome {
    int exit_code = 0;
    std::string out;
    std::string err;
};

inline Outcome success(std::string out) { return {0, std::move(out), {}}; }
inline Outcome failure(int code, std::string err) { return {code, {}, std::move(err)}; }

// ORVANE_STANDIN_DIR when set and not empty, else <home>/AppData/Local/OrvaneDesktop/Standin.
Result<std::filesystem::path> state_dir();

std::optional<std::string> read_whole(const std::filesystem::path& p);
Result<void> write_whole(const std::filesystem::path& p, std::string_view bytes);

// The stand-in daemons, found beside this program.
Outcome start_daemons(const std::filesystem::path& state);
Outcome stop_daemons(const std::filesystem::path& state);

// System parts of the daemon control (posix/ and win32/).
bool standin_daemon_alive(std::uint32_t pid);
void end_process(std::uint32_t pid);
std::string daemon_program_name();
void sleep_ms(unsigned ms);

}  // namespace orv::kvr
