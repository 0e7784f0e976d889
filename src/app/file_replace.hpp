#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace oryn {

// Replaces the file at `path` with `bytes` in one step: the bytes go to a new
// file of a name of its own in the same folder, reach the disk, and that file
// is then renamed over `path`. Readers and crashes see either the old content
// or the new one, never a mix or a truncated file, and two writers at once
// each replace the whole file (the later rename wins). The error is a
// diagnostic naming the failed step.
Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes);

// Writes `bytes` to a file that must not exist yet, and flushes it to disk.
// Fails with EEXIST's text when the name is taken; nothing is overwritten.
Result<void> create_new_file(std::filesystem::path const& path, std::string_view bytes);

}
