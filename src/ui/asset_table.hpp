#pragma once

#include "core/result.hpp"
#include "platform/shell_config.hpp"

#include <span>
#include <string_view>

namespace oryn {

// The content type a file is served with, chosen by its extension. Text types
// name their character set: without it the web view guesses, and accented
// letters break.
std::string_view content_type_for(std::string_view path);

// Checks that a table holds every expected path once and nothing that could
// not be served.
Result<void> check_asset_table(std::span<platform::CompressedAsset const> assets);

}
