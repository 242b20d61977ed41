// The desktop program over the web-view framework: hooks, main window, tray and the
// watcher's outlets.

#include "orvane/app/shell.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "orvane/app/dispatcher.hpp"
#include "orvane/app/watcher.hpp"
#include "webshell/gtk.hpp"
#include "webshell/opener.hpp"

namespace orv::app {

namespace {

class FrameworkShell final : public DesktopShell {
public:
    explicit FrameworkShell(webshell::App app) : app_(std::move(app)) {}

    Result<void> open_path(const std::filesystem::path& path) const override {
        const webshell::opener::Opener* opener = webshell::opener::of(app_);
        if (!opener) return fail("The opener is not available");
        return opener->open_path(path);
    }
    std::string version() const override {
        const auto& v = app_.context().package.version;
        return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    }
    void show_main_window() const override { app::show_main_window(app_); }
    Result<void> emit(std::string_view event, std::string json_payload) const override {
        return app_.emit(event, std::move(json_payload));
    }

private:
    webshell::App app_;
};

class FrameworkWindow final : public CallingWindow {
public:
    explicit FrameworkWindow(const webshell::Window& window) : window_(window) {}
    // Called on the main thread, where the toolkit objects may be looked at.
    bool has_single_web_view() const override { return webshell::gtk::web_view(window_) != nullptr; }
    Result<void> set_skip_taskbar(bool skip) const override { return window_.set_skip_taskbar(skip); }

private:
    const webshell::Window& window_;
};

}  // namespace

std::shared_ptr<const DesktopShell> desktop_shell(const webshell::App& app) {
    return std::make_shared<const FrameworkShell>(app);
}

void show_main_window(const webshell::App& app) {
    auto main = app.window("main");
    if (!main) return;
    // Each request is tried whatever became of the one before.
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

void hide_on_close(const webshell::Window& window, webshell::WindowEvent& event) {
    if (event.kind() != webshell::WindowEventKind::close_requested) return;
    (void)window.hide();
    event.prevent_close();
}

webshell::TrayMenu to_tray_menu(const std::vector<TrayEntry>& entries) {
    webshell::TrayMenu menu;
    for (const TrayEntry& e : entries) {
        if (e.kind == TrayEntry::Kind::separator)
            menu.separator();
        else
            menu.item(e.id, e.text, e.enabled);
    }
    return menu;
}

Result<void> create_tray(const webshell::App& app, Runtime& runtime) {
    webshell::TrayIconOptions options;
    options.id = std::string(tray_icon_id);
    options.tooltip = std::string(tray_tooltip);
    options.menu = to_tray_menu(tray_menu_entries(std::nullopt));
    options.on_menu = [app, &runtime](std::string_view id) { on_tray_menu_event(app, runtime, id); };
    options.on_icon = [app](const webshell::TrayIconEvent& event) { on_icon_event(app, event); };
    if (const auto& icon = app.context().default_window_icon) {
        options.icon = webshell::TrayImage{icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()}};
    }
    auto added = app.trays().add(std::move(options));
    if (!added) return std::unexpected(added.error());
    return {};
}

void refresh_tray_menu(const webshell::App& app, const DesktopStatus& status) {
    // The tray belongs to the main thread.
    app.post([app, entries = tray_menu_entries(status)] {
        webshell::TrayIcon* icon = app.trays().find(tray_icon_id);
        if (!icon) return;
        // A menu that cannot be replaced stays as it was.
        (void)icon->set_menu(to_tray_menu(entries));
    });
}

void on_tray_menu_event(const webshell::App& app, Runtime& runtime, std::string_view id) {
    switch (tray_choice(id)) {
    case TrayChoice::open: show_main_window(app); break;
    case TrayChoice::quit: app.exit(0); break;
    case TrayChoice::action: {
        CommandContext ctx{app.state<AppState>(), runtime};
        runtime.spawn(run_tray_action(ctx, desktop_shell(app), std::string(id)));
        break;
    }
    case TrayChoice::none: break;
    }
}

void on_icon_event(const webshell::App& app, const webshell::TrayIconEvent& event) {
    if (event.kind == webshell::TrayIconEvent::Kind::click && event.button == webshell::MouseButton::left &&
        event.state == webshell::ButtonState::up)
        show_main_window(app);
}

StatusOutlets status_outlets(const webshell::App& app) {
    StatusOutlets outlets;
    outlets.emit = [app](std::string_view event, const std::string& payload) { return app.emit(event, payload); };
    outlets.refresh_tray_menu = [app](const DesktopStatus& status) { refresh_tray_menu(app, status); };
    return outlets;
}

Result<void> setup_app(webshell::App& app, Runtime& runtime) {
    if (auto tray = create_tray(app, runtime); !tray) return tray;
    show_main_window(app);
    runtime.spawn(watch_status(app.state<AppState>(), status_outlets(app), collect_status));
    return {};
}

webshell::Builder desktop_builder(std::shared_ptr<AppState> state, Runtime& runtime) {
    webshell::Builder builder;
    builder.plugin(webshell::opener::plugin());
    builder.manage(state);
    builder.setup([&runtime](webshell::App& app) { return setup_app(app, runtime); });
    builder.on_window_event(hide_on_close);
    builder.invoke_handler([state, &runtime](webshell::Invoke& call) {
        DispatchContext ctx{*state, runtime, desktop_shell(call.window.app())};
        FrameworkWindow window(call.window);
        Answer answer = [responder = call.responder](CommandResult result) {
            if (result)
                responder.resolve(std::move(*result));
            else
                responder.reject(std::move(result.error()));
        };
        return dispatch_command(ctx, call.command, std::move(call.args), window, std::move(answer));
    });
    return builder;
}

}  // namespace orv::app
