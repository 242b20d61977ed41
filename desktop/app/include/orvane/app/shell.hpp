#pragma once
// The desktop program over the web-view framework (Linux): the builder with everything
// the application consists of, the setup and window-event hooks, the main window, the
// tray icon, and the status watcher's outlets. Only the Linux build has these.

#include <memory>
#include <optional>
#include <string_view>

#include "orvane/app/app_state.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/tray.hpp"
#include "orvane/app/watcher.hpp"
#include "orvane/base/runtime.hpp"
#include "webshell/app.hpp"
#include "webshell/tray.hpp"

namespace orv::app {

// The builder of the desktop application, in order: the opener, the managed `state`,
// the setup hook, the window-event hook and the command dispatcher. `runtime` runs the
// commands, the tray actions and the status watcher; it and `state` must outlive the
// application.
webshell::Builder desktop_builder(std::shared_ptr<AppState> state, Runtime& runtime);

// Creates the tray, shows the main window and starts the status watcher.
Result<void> setup_app(webshell::App& app, Runtime& runtime);
// Closing any window hides it instead; the application stays in the tray.
void hide_on_close(const webshell::Window& window, webshell::WindowEvent& event);
// Shows, restores and focuses the window "main", when there is one; any thread.
void show_main_window(const webshell::App& app);

// The framework's side of the back end's window-system needs.
std::shared_ptr<const DesktopShell> desktop_shell(const webshell::App& app);

// The tray. The icon is kept by the main thread; create and event calls run there,
// refresh_tray_menu may be called from any thread.
webshell::TrayMenu to_tray_menu(const std::vector<TrayEntry>& entries);
Result<void> create_tray(const webshell::App& app, Runtime& runtime);
void refresh_tray_menu(const webshell::App& app, const DesktopStatus& status);
void on_tray_menu_event(const webshell::App& app, Runtime& runtime, std::string_view id);
void on_icon_event(const webshell::App& app, const webshell::TrayIconEvent& event);

// What the status watcher publishes to: the framework's events and the tray.
StatusOutlets status_outlets(const webshell::App& app);

}  // namespace orv::app
