#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace oryn::testing {

// Every byte of a file, or none when it cannot be opened, for a test that
// tells a missing file from an empty one.
inline std::optional<std::string> file_contents(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every byte of a file; empty when it cannot be opened.
inline std::string read_file(std::filesystem::path const& path) { return file_contents(path).value_or(""); }

}
