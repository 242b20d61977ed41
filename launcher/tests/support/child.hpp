#pragma once
// Starting the launcher and its test child as real processes, and reading what the child
// recorded (see arg_echo.cpp).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::launcher::testing {

namespace fs = std::filesystem;

// What the test child recorded.
struct Echo {
    std::string cwd;
    std::string command_line;  // Windows only
    std::string handles;       // '0'/'1' for standard input, output and error
    bool detached = false;     // no console (Windows), or its own session
    std::vector<std::string> args;
};
// Waits up to `limit` for the child's record to appear and reads it.
std::optional<Echo> wait_for_echo(const fs::path& file, std::chrono::milliseconds limit = std::chrono::seconds(30));

enum class Stdio {
    files,  // input from the null device, output and error to files
    none,   // no standard handles at all
};

struct Start {
    fs::path cwd;
    Stdio stdio = Stdio::files;
    std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
};

struct Outcome {
    int exit_code = -1;
    bool timed_out = false;
    std::string out;  // its standard output and error, as far as written when it ended
    std::string err;
};

// Runs `program` with `args` (UTF-8) and waits for it to end, for 30 seconds at most.
// Its output files are made in `scratch`.
Outcome run(const fs::path& program, const std::vector<std::string>& args, const Start& how,
            const fs::path& scratch);

// A path as UTF-8, whatever the system's code page.
std::string utf8_path(const fs::path& p);

// Reads a file that another process may still hold open.
std::string read_shared(const fs::path& file);

#ifdef _WIN32
// As run(), with the command line given as it is.
Outcome run_line(const fs::path& program, std::wstring line, const Start& how, const fs::path& scratch);
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);
#endif

// The system's text for an error code, as the launcher reports it before " (os error N)".
std::string system_description(int code);

}  // namespace orv::launcher::testing
