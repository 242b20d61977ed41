/*
 * Checks the shape of parsed JSON before the tool uses it, testing the value's type first and then
 * its members or items in order. The first problem ends the check and is returned as the error.
 */
#include "json_util.hpp"

#include <algorithm>

namespace webshell::tool {

orv::Result<void> only_keys(const orv::json::Value& v, std::string_view what,
                            std::initializer_list<std::string_view> keys) {
    if (v.type != orv::json::Type::object) {
        return orv::fail(orv::json::invalid_type(v, what));
    }
    for (const auto& m : v.members) {
        // Only unexpected keys are refused; an allowed key that is absent passes, so callers must
        // check for required ones.
        if (std::find(keys.begin(), keys.end(), m.key) == keys.end()) {
            return orv::fail(orv::json::error_at(m.key_position, "unknown field `" + m.key + "` of " +
                                                                     std::string(what)));
        }
    }
    return {};
}

orv::Result<std::vector<std::string>> read_strings(const orv::json::Value& v) {
    if (v.type != orv::json::Type::array) {
        return orv::fail(orv::json::invalid_type(v, "a list of strings"));
    }
    std::vector<std::string> out;
    for (const auto& item : v.items) {
        // One item that is not a string fails the whole list, while an empty array gives an empty
        // vector.
        auto s = orv::json::read_string(item);
        if (!s) {
            return orv::fail(s.error());
        }
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace webshell::tool
