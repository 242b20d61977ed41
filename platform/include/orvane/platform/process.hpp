#pragma once
// Hidden child processes whose output is captured, waited for without holding a thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "orvane/base/error.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/platform/path.hpp"

namespace orv::platform {

struct ChildCommand {
    // A path, used as it is, or a bare name (no folder in it) looked up in the absolute
    // folders of the environment's PATH, in order; its empty and relative entries are
    // passed over, so the current folder is never searched. The first folder holding a
    // program of that name wins: on POSIX an executable regular file, on Windows a file
    // (".exe" is added to a name without an extension). No PATH: nothing is found.
    PlatformPath program;
    // UTF-8 words, each one argument after the program, never split or expanded.
    std::vector<std::string> args;
    // The child's whole environment.
    EnvironmentMap environment;
};

struct ChildOutput {
    // POSIX: 128 plus the signal number when a signal ended the child.
    std::uint32_t exit_code = 0;
    std::string out;  // standard output, the bytes as written
    std::string err;  // standard error, likewise
};

// Starts the child with standard input from the null device, no console window and
// both output streams on pipes; reads both to their end at the same time, whole, and
// waits for the exit. The coroutine waits without holding a thread of its executor.
// Fails with the system's description of the error when the child cannot be started.
asio::awaitable<Result<ChildOutput>> run_captured(ChildCommand command);

// Starts a program that outlives us: in a session of its own (Windows: detached from
// any console), standard streams on the null device, inheriting nothing else and
// getting our environment (a bare name is looked up in our PATH, as above). Returns
// its process id, or the system's description of why it could not be started.
Result<std::uint32_t> spawn_detached(const PlatformPath& program, const std::vector<std::string>& args);

// The system's own text for an error code (errno on POSIX, a Win32 error code on Windows).
std::string system_error_text(std::uint32_t code);

// The path of the running program, when the system tells it.
std::optional<PlatformPath> current_exe();

// Fails unless every word can reach the child whole: argument lists and command lines
// end at a NUL, so a word holding one would arrive cut, with the words after it lost.
// Both runners check their words with it before anything is started.
Result<void> check_argument_words(std::span<const std::string> args);

// A Windows command line that the MSVC run-time splits back into `program` and `args`:
// the program in quotes (it is read up to the next quote, without escapes), then each
// argument after one blank, quoted when it is empty or holds a blank, tab, LF or VT.
std::wstring windows_command_line(std::wstring_view program, std::span<const std::wstring> args);

}  // namespace orv::platform
