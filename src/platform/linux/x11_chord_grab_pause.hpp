#pragma once

namespace oryn::platform {

class X11HotKeys;

// While a chord's key is held, the grab that its press (or an auto-repeat of
// it) activated sends every key event of the desktop to Oryn, synthetic ones
// included. For its lifetime, a pause lifts the grabs of every chord of every
// live hot-keys object, so that keystrokes sent meanwhile reach the focused
// window; the chords are grabbed again when it ends. Main thread only.
class ChordGrabPause {
public:
    ChordGrabPause();
    ~ChordGrabPause();
    ChordGrabPause(ChordGrabPause const&) = delete;
    ChordGrabPause& operator=(ChordGrabPause const&) = delete;
};

// A hot-keys object takes part in the pauses from its creation to its end.
void join_chord_grab_pauses(X11HotKeys& hot_keys);
void leave_chord_grab_pauses(X11HotKeys& hot_keys);

}
