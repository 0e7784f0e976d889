#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oryn::platform {

struct TrayMenuItem {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id; // reported to the menu handler; empty for a separator
    std::string text;
};

struct TrayOptions {
    std::string id;
    // A PNG image, decoded when the icon is built.
    std::span<std::uint8_t const> icon_png;
    // The same image as a symbolic SVG (black on transparent), which desktops
    // recolour to the panel's text colour; used in place of the PNG when given.
    std::string_view icon_svg;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    // A left click opens the menu as a right click does.
    bool menu_on_left_click = true;
    // Called on the main thread with the id of the chosen item.
    std::function<void(std::string const& item_id)> on_menu_event;
};

// The notification-area icon. The icon stays until the process ends; the
// facility keeps it, the program holds no handle.
class Tray {
public:
    virtual ~Tray() = default;
    // Main thread only. Fails when the image cannot be decoded or the icon or
    // its menu cannot be made.
    virtual Result<void> build(TrayOptions options) = 0;
};

}
