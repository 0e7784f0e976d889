#pragma once

#include "app/app.hpp"
#include "core/result.hpp"
#include "platform/shell_config.hpp"

#include <span>
#include <vector>

namespace oryn {

// Everything the shell is built from: the product identity, the windows it
// creates at start and the page files it serves.
struct AppContext {
    Config identity;
    std::vector<platform::WindowOptions> windows;
    std::span<platform::CompressedAsset const> assets;
};

// The two windows created at start: "main" (hidden until shown) and "island".
std::vector<platform::WindowOptions> configured_windows();

// Builds the context from the build settings and a table of page files; fails
// when the table is incomplete or the identity cannot name the program.
Result<AppContext> make_app_context(Config identity, std::span<platform::CompressedAsset const> assets);

}
