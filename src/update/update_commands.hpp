#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace oryn::platform {
class HttpTransport;
class Opener;
class Shell;
}

namespace oryn::update {

// What the update commands need of the running program: its release endpoint,
// the key that signs its releases, its own version and the two facilities.
struct UpdateSource {
    std::string endpoint; // URL of the release manifest
    std::string public_key; // base64 of the minisign public-key file
    std::string current_version;
    platform::HttpTransport* http = nullptr;
    platform::Opener* opener = nullptr;
    // Ends the process through the main loop after a hand-off; none in tests
    // that end it at once.
    platform::Shell* shell = nullptr;
};

// The bodies of the page commands `check_update` and `install_update`. Both
// build a fresh updater from the source, so two calls at once share nothing.

// The newer release's version, or none when the running one is current.
Result<std::optional<std::string>> check_update(UpdateSource const& source);

// Installs a newer release if there is one. On a successful hand-off to the
// desktop's installer the process ends with exit code 0, through the main loop
// within a bound, and this never returns; otherwise success means nothing was
// newer.
Result<void> install_update(UpdateSource const& source);

// What install_update does short of ending the process: checks for a newer
// release, downloads and verifies its package and hands it to the desktop's
// installer. The file handed off, or none when nothing was newer.
Result<std::optional<std::filesystem::path>> hand_off_update(UpdateSource const& source);

}

namespace oryn {
using update::check_update;
using update::install_update;
}
