#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace oryn {

// How many set-aside copies of one data file are kept beside it
// (<file name>.unreadable-<UTC time>); older ones are removed.
inline constexpr std::size_t kept_unreadable_copies = 3;

// Why a data file could not be had: it is not there, or it is there and could
// not be opened or read (EACCES, EIO, a folder in its place...).
enum class ReadFailure { Missing, Unreadable };

// The whole content of a data file.
Result<std::string, ReadFailure> read_data_file(std::filesystem::path const& path);

// Keeps the bytes of a data file that breaks its reading rules under a name of
// its own beside it (<file name>.unreadable-<UTC time>), so that content broken
// by another hand or a bad disk block can still be mended after the program
// has replaced it. False when no copy could be made: the caller must then not
// replace the file, or the only copy would be lost.
bool set_aside(std::filesystem::path const& path, std::string_view bytes);

}
