#pragma once
// Tray icons: an icon in the notification area with a tooltip, an optional image and a
// menu of items and separators that is replaced whole. On Linux it is a
// StatusNotifierItem (with the XEmbed tray as the fallback where no host runs).
//
// Every call, and every callback, happens on the main thread (the GUI event loop);
// code on other threads posts its tray work there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane/base/error.hpp"

namespace webshell {

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TraySeparator {};

using TrayMenuEntry = std::variant<TrayMenuItem, TraySeparator>;

struct TrayMenu {
    std::vector<TrayMenuEntry> entries;

    TrayMenu& item(std::string id, std::string text, bool enabled = true) {
        entries.emplace_back(TrayMenuItem{std::move(id), std::move(text), enabled});
        return *this;
    }
    TrayMenu& separator() {
        entries.emplace_back(TraySeparator{});
        return *this;
    }
};

// An RGBA image, 8 bits per channel, rows from the top, no padding.
struct TrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
    enum class Kind { click };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
    int x = 0;  // screen position, where the host tells it
    int y = 0;
};

struct TrayIconOptions {
    std::string id;                        // also names the icon on the bus
    std::string tooltip;
    std::optional<TrayImage> icon;         // none: the icon has no image
    TrayMenu menu;
    std::function<void(std::string_view item_id)> on_menu;      // a menu item was chosen
    std::function<void(const TrayIconEvent&)> on_icon;          // the icon itself was clicked
};

class TrayIcon {
public:
    // Needs the toolkit initialised (a display). The icon shows at once.
    static orv::Result<std::unique_ptr<TrayIcon>> create(TrayIconOptions options);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const;
    const std::string& tooltip() const;
    // The menu shown now, as it was last set.
    const TrayMenu& menu() const;
    // Replaces the whole menu.
    orv::Result<void> set_menu(TrayMenu menu);
    orv::Result<void> set_icon(std::optional<TrayImage> icon);
    void set_tooltip(std::string tooltip);

    struct Impl;

private:
    explicit TrayIcon(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// The tray icons of an application, by id.
class TrayIcons {
public:
    // Creates and keeps an icon; refused when its id is taken.
    orv::Result<TrayIcon*> add(TrayIconOptions options);
    TrayIcon* find(std::string_view id) const;
    bool remove(std::string_view id);
    std::size_t size() const { return icons_.size(); }

private:
    std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> icons_;
};

}  // namespace webshell
