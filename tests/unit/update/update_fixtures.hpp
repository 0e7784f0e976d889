/*
 * Test helpers that locate and read update fixtures under the build-configured fixture directory,
 * throwing when a fixture is missing so no test runs on empty input.
 */
#pragma once

#include "core/base64url.hpp"
#include "support/file_contents.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace oryn::testing {

inline std::filesystem::path update_fixture_path(std::string const& name)
{
    return std::filesystem::path(ORYN_TEST_FIXTURES) / "update" / name;
}

inline std::string read_update_fixture(std::string const& name)
{
    auto bytes = file_contents(update_fixture_path(name));
    if (!bytes)
        throw std::runtime_error("missing fixture " + name);
    return *bytes;
}

// Keys and signatures travel as base64 of the whole file text.
inline std::string base64_fixture(std::string const& name) { return base64_encode(read_update_fixture(name)); }

}
