// webshell_context_tool: turns an application configuration, its frontend folder and its
// capability files into C++ constant data (see webshell/cmake/Webshell.cmake).
//
//   webshell_context_tool --config <file.json> --permissions <lists.json> --name <name>
//                         --out <folder> [--depfile <file>] [--icon-size <pixels>]

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "generate.hpp"

namespace fs = std::filesystem;

namespace {

// Writes only when the text differs, so an unchanged context does not rebuild its users.
bool write_if_changed(const fs::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        // The stream tests false when the file could not be opened, so a missing file goes on to
        // be written. The inner scope closes it before the same path is truncated below.
        if (in && old.str() == text) {
            return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out errors still held back by buffering, such as a full disk, before
    // the result is taken.
    return static_cast<bool>(out.flush());
}

std::string depfile_path(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

// Returns 2 for a bad command line and 1 when building or writing fails; warnings leave the result
// at 0.
int main(int argc, char** argv) {
    std::map<std::string, std::string> args{{"--icon-size", "32"}};
    // Takes arguments in pairs, so a later repeat replaces an earlier value or the default above.
    // Unknown options are stored and ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    for (const char* required : {"--config", "--permissions", "--name", "--out"}) {
        // An odd count means an option without its value, which the loop above would have dropped
        // silently.
        if (!args.contains(required) || (argc - 1) % 2 != 0) {
            std::fprintf(stderr,
                         "usage: webshell_context_tool --config <file> --permissions <file> --name <name> "
                         "--out <folder> [--depfile <file>] [--icon-size <pixels>]\n");
            return 2;
        }
    }
    int icon_size = std::atoi(args["--icon-size"].c_str());
    // atoi gives 0 for text that is not a number, so that falls back to 32 as well.
    if (icon_size < 1) {
        icon_size = 32;
    }
    auto ctx = webshell::tool::build_context(fs::absolute(args["--config"]), fs::absolute(args["--permissions"]),
                                             icon_size);
    if (!ctx) {
        std::fprintf(stderr, "webshell_context_tool: %s\n", ctx.error().full().c_str());
        return 1;
    }
    for (const auto& warning : ctx->warnings) {
        std::fprintf(stderr, "webshell_context_tool: warning: %s\n", warning.c_str());
    }
    const std::string& name = args["--name"];
    fs::path out = args["--out"];
    std::error_code ec;
    // The error code is not examined because a folder that could not be made shows up as a failed
    // write below.
    fs::create_directories(out, ec);
    fs::path source = out / (name + "_context.cpp");
    if (!write_if_changed(source, webshell::tool::write_source(*ctx, name)) ||
        !write_if_changed(out / (name + "_context.hpp"), webshell::tool::write_header(name))) {
        std::fprintf(stderr, "webshell_context_tool: unable to write into %s\n", out.string().c_str());
        return 1;
    }
    if (args.contains("--depfile")) {
        // Writes one rule with the generated source as target and each input on its own continued
        // line, so a change to an input makes the source out of date.
        std::string dep = depfile_path(source) + ":";
        for (const auto& input : ctx->inputs) {
            dep += " \\\n  " + depfile_path(input);
        }
        dep += "\n";
        if (!write_if_changed(args["--depfile"], dep)) {
            std::fprintf(stderr, "webshell_context_tool: unable to write %s\n", args["--depfile"].c_str());
            return 1;
        }
    }
    return 0;
}
