// The framework's invalid-arguments text, shared by the table's checks and the bodies.

#include "orvane/app/command_args.hpp"

namespace orv::app {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view complaint) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += command;
    s += "`: ";
    s += complaint;
    return s;
}

}  // namespace orv::app
