#pragma once

#include <optional>
#include <string>

namespace oryn::platform {

// The window in front of the desktop.
class ForegroundWindow {
public:
    virtual ~ForegroundWindow() = default;

    // The front window's title as the window system holds it (UTF-8, possibly
    // ill-formed); none when no window is in front or it cannot be read.
    virtual std::optional<std::string> active_window_title() = 0;
};

}
