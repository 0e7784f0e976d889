#pragma once

#include "core/result.hpp"

#include <optional>
#include <string>

namespace oryn::platform {

// The desktop clipboard as Unicode text; callable from any thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The current text, none when the clipboard holds no text; an error when it
    // cannot be read.
    virtual Result<std::optional<std::string>> read_text() = 0;
    virtual Result<void> write_text(std::string const& text) = 0;
};

}
