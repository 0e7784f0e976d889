#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace oryn {
struct App;
}

namespace oryn::update {

// The bodies of the page commands `check_update` and `install_update`. Both
// build a fresh updater from the application's configuration, so two calls at
// once share nothing.

// The newer release's version, or none when the running one is current.
Result<std::optional<std::string>> check_update(App& app);

// Installs a newer release if there is one. On a successful hand-off to the
// desktop's installer the process ends with exit code 0, through the main loop
// within a bound, and this never returns; otherwise success means nothing was
// newer.
Result<void> install_update(App& app);

// What install_update does short of ending the process: the package file handed
// to the installer, or none when nothing was newer.
Result<std::optional<std::filesystem::path>> prepare_install(App& app);

}

namespace oryn {
using update::check_update;
using update::install_update;
}
