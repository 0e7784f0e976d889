#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace oryn::testing {

// A fresh folder of the test's own under the system's temporary folder, made
// with a unique name so that parallel runs never share one, and removed with
// everything in it however the test ends.
class TempDir {
public:
    // The folder's name starts with `prefix` and ends in six random characters.
    explicit TempDir(std::string_view prefix = "oryn-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        m_path = pattern;
    }

    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    // Stands for its path wherever one is taken.
    operator std::filesystem::path const&() const { return m_path; }
    std::filesystem::path operator/(std::filesystem::path const& part) const { return m_path / part; }

private:
    std::filesystem::path m_path;
};

}
