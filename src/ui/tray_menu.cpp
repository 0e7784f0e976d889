/*
 * Defines the tray menu and builds the tray icon through the platform tray facility, routing each
 * menu click back to on_menu_event. build_tray fails only when the App has no tray facility.
 * Otherwise it passes on whatever the facility's build returns.
 */
#include "ui/tray_menu.hpp"

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "platform/shell.hpp"
#include "ui/tray_icon.hpp"
#include "ui/web_window.hpp"

namespace oryn {

namespace {
constexpr char const* tray_id = "tray";
constexpr char const* tray_tooltip = "Oryn";
}

std::vector<platform::TrayMenuItem> tray_menu_items()
{
    using Kind = platform::TrayMenuItem::Kind;
    // The separator's empty id matches no branch of on_menu_event, so it can never trigger an
    // action.
    return {
        { Kind::Item, "open", "Ouvrir Oryn" },
        { Kind::Item, "history", "Historique" },
        { Kind::Item, "settings", "Réglages" },
        { Kind::Separator, "", "" },
        { Kind::Item, "quit", "Quitter Oryn" },
    };
}

Result<void> build_tray(App& app)
{
    if (!app.platform.tray)
        return fail("no tray facility");
    // The callback keeps a raw pointer, so the App must outlive the tray, which stays registered
    // until the process ends.
    App* handle = &app;
    return app.platform.tray->build(platform::TrayOptions {
        .id = tray_id,
        .icon_png = tray_icon_png(),
        .icon_svg = tray_icon_svg(),
        .tooltip = tray_tooltip,
        .menu = tray_menu_items(),
        .menu_on_left_click = true,
        .on_menu_event = [handle](std::string const& item_id) { on_menu_event(*handle, item_id); },
    });
}

void on_menu_event(App& app, std::string_view item_id)
{
    if (item_id == "open") {
        show_web_window(app);
    } else if (item_id == "quit") {
        // Nothing is saved or awaited: a recording or an upload in progress is
        // abandoned with the process.
        if (app.platform.shell)
            app.platform.shell->exit(0);
    } else if (item_id == "history") {
        show_main_window(app, std::string("history"));
    } else if (item_id == "settings") {
        show_main_window(app, std::string("settings"));
    }
}

}
