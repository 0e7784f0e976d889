#pragma once

#include "core/result.hpp"
#include "platform/tray.hpp"

#include <string_view>
#include <vector>

namespace oryn {

struct App;

// The tray menu, top to bottom.
std::vector<platform::TrayMenuItem> tray_menu_items();

// Builds the tray icon with its menu and registers it with the tray facility,
// where it stays until the process ends. Main thread, once, from the set-up.
Result<void> build_tray(App& app);

// The menu handler: "open", "history", "settings", "quit"; any other id does
// nothing. Main thread.
void on_menu_event(App& app, std::string_view item_id);

}
