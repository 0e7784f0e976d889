#pragma once

#include "core/result.hpp"
#include "platform/hot_keys.hpp"

#include <memory>

namespace oryn::platform {

// Chords grabbed on the X root window. Presses are read from the connection's
// socket by the GLib main loop of the main thread; each press starts a watcher
// thread that polls the key's state on a second connection every 50 ms and
// reports the release from there.
Result<std::unique_ptr<HotKeys>> make_x11_hot_keys();

}
