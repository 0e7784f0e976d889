#pragma once

#include "platform/shell_config.hpp"

#include <span>

namespace oryn {

// The compressed page files that the build compiled into the program, with
// their content types. Defined by the source that cmake/embed_assets.cmake
// generates in the build tree (the library oryn_assets).
std::span<platform::CompressedAsset const> embedded_assets();

}
