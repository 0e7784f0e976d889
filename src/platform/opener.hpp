#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace oryn::platform {

// Hands a file to the desktop's default application for its type (for a
// package, the system's package installer). Returns once the application has
// been started; an error carries the system's own text.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> open_file(std::filesystem::path const& file) = 0;
};

}
