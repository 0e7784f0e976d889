#pragma once

#include "platform/tray.hpp"

#include <filesystem>
#include <memory>

namespace oryn::platform {

// A StatusNotifierItem with a D-Bus menu, through libayatana-appindicator. The
// decoded icon is written as a PNG into `icon_dir` (created when missing), from
// where the notification area loads it by name. Main thread only.
std::unique_ptr<Tray> make_ayatana_tray(std::filesystem::path icon_dir);

// <user runtime folder>/<application identifier>: a private, per-session place
// for the icon file.
std::filesystem::path default_tray_icon_dir(std::string const& app_id);

}
