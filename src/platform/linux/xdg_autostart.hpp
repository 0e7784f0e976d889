#pragma once

#include "platform/autostart.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace oryn::platform {

struct XdgAutostartOptions {
    std::string app_id; // names the entry: <app id>.desktop
    std::string name; // shown by session managers
    std::filesystem::path executable;
};

// Start at login through an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart/ (or ~/.config/autostart/): enabling writes the
// entry, disabling removes it.
std::unique_ptr<Autostart> make_xdg_autostart(XdgAutostartOptions options);

// The entry's path for the current environment; empty when neither
// XDG_CONFIG_HOME nor HOME names a folder.
std::filesystem::path xdg_autostart_path(std::string const& app_id);

// The text of the entry (exposed for tests).
std::string xdg_autostart_entry(XdgAutostartOptions const& options);

}
