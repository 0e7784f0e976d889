#pragma once

#include <optional>
#include <string>

namespace oryn::platform {

// The two names an X client gives its windows in WM_CLASS: the instance (often
// the program's name) and the class (the application's).
struct WindowClass {
    std::string instance;
    std::string class_name;

    bool operator==(WindowClass const&) const = default;
};

// The window in front of the desktop.
class ForegroundWindow {
public:
    virtual ~ForegroundWindow() = default;

    // The front window's title as the window system holds it (UTF-8, possibly
    // ill-formed); none when no window is in front or it cannot be read.
    virtual std::optional<std::string> active_window_title() = 0;

    // The front window's WM_CLASS; none when no window is in front or none
    // of its windows carries one. Any thread.
    virtual std::optional<WindowClass> active_window_class() = 0;
};

}
