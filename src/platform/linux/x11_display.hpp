#pragma once

#include <X11/Xlib.h>
#include <memory>

namespace oryn::platform {

// Owns one connection to the X server. Each facility opens its own, so that
// none of them shares a connection with the toolkit or another thread.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

}
