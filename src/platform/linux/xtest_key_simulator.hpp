#pragma once

#include "platform/key_simulator.hpp"

namespace oryn::platform {

// Keystrokes through the XTEST extension of the X server the desktop runs on.
// A set of keystrokes is made once the user has let go of the chords' Shift,
// Alt and Super keys (for at most 1.5 s), and while it exists the chords' key
// grabs are lifted (ChordGrabPause), so that its keys reach the focused window
// as they are, even while the user still holds the trigger's main key.
std::unique_ptr<KeySimulator> make_xtest_key_simulator();

}
