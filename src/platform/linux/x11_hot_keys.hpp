#pragma once

#include "core/result.hpp"
#include "platform/hot_keys.hpp"

#include <memory>

namespace oryn::platform {

// Chords grabbed on the X root window. Presses are read from the connection's
// socket by the GLib main loop of the main thread. Each press starts a watcher
// thread that reports the release: it wakes on XInput2 raw key releases and
// reads the key's state at least every 50 ms while the key is held; nothing
// runs while no chord is held.
Result<std::unique_ptr<HotKeys>> make_x11_hot_keys();

// While a chord's key is held, the grab that its press (or an auto-repeat of
// it) activated sends every key event of the desktop to Oryn, synthetic ones
// included. For its lifetime, a pause lifts the grabs of every chord, so that
// keystrokes sent meanwhile reach the focused window; the chords are grabbed
// again when it ends. Before that it waits, at most 1.5 s and with the main
// loop running, until the user has let go of the chords' Shift, Alt and Super
// keys, which would change what the keystrokes mean. Main thread only.
class ChordGrabPause {
public:
    ChordGrabPause();
    ~ChordGrabPause();
    ChordGrabPause(ChordGrabPause const&) = delete;
    ChordGrabPause& operator=(ChordGrabPause const&) = delete;
};

}
