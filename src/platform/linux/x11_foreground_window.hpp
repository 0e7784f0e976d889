#pragma once

#include "platform/foreground_window.hpp"

#include <memory>

namespace oryn::platform {

// The active window as the window manager announces it (EWMH
// _NET_ACTIVE_WINDOW), titled by _NET_WM_NAME or, failing that, WM_NAME.
std::unique_ptr<ForegroundWindow> make_x11_foreground_window();

}
