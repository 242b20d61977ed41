#pragma once
// Taking one typed page argument out of a command's argument object.

#include <expected>
#include <string>
#include <string_view>

#include "orvane/app/command.hpp"

namespace orv::app {

// "invalid args `<key>` for command `<command>`: <complaint>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view complaint);

// The argument `key` of `command` read by `read` (a json reader such as json::read_bool);
// a missing key or a value that `read` refuses gives the invalid-arguments text.
template <class Read>
auto command_arg(const CommandArgs& args, std::string_view command, std::string_view key, Read read)
    -> std::expected<typename decltype(read(args))::value_type, std::string> {
    const json::Value* v = args.type == json::Type::object ? args.find(key) : nullptr;
    if (!v)
        return std::unexpected(invalid_args_text(
            command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
    auto r = read(*v);
    if (!r) return std::unexpected(invalid_args_text(command, key, r.error().full()));
    return std::move(*r);
}

}  // namespace orv::app
