#pragma once
#include <string_view>

namespace webshell {

// The name of the script message handler through which pages reach native code.
inline constexpr std::string_view ipc_handler_name = "webshell";

// Runs first in every page: the IPC internals (invoke, event dispatch) and, when
// `global_api` is on, the global page API object window.__WEBSHELL__ with its core
// and event groups. Plug-ins add their groups to it afterwards.
std::string_view core_page_script(bool global_api);

}  // namespace webshell
