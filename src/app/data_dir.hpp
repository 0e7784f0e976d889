#pragma once

#include <filesystem>
#include <string_view>

namespace oryn {

// The per-user folder of the program's files: $XDG_DATA_HOME/<app id>, or
// $HOME/.local/share/<app id> when XDG_DATA_HOME is unset, empty or relative.
// Empty when neither names an absolute folder. The variables' values are
// passed in (nullptr when unset).
std::filesystem::path user_data_dir(std::string_view app_id, char const* xdg_data_home, char const* home);

}
