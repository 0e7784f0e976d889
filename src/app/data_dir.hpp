#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace oryn {

struct App;

// The per-user folder of the program's files: $XDG_DATA_HOME/<app id>, or
// $HOME/.local/share/<app id> when XDG_DATA_HOME is unset, empty or relative.
// Empty when neither names an absolute folder. The variables' values are
// passed in (nullptr when unset).
std::filesystem::path user_data_dir(std::string_view app_id, char const* xdg_data_home, char const* home);

// <data folder>/<file name>, creating the folder with its missing parents,
// each for its owner only (0700), and closing the folder to others when it
// was there already with wider rights; none when the folder cannot be named
// or made.
std::optional<std::filesystem::path> data_file_path(App& app, std::string_view file_name);

}
