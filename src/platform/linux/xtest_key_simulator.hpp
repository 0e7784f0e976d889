#pragma once

#include "platform/key_simulator.hpp"

namespace oryn::platform {

// Keystrokes through the XTEST extension of the X server the desktop runs on.
// While a set of keystrokes exists the chords' key grabs are lifted
// (ChordGrabPause), so that its keys reach the focused window as they are,
// even while the user still holds the trigger's main key. Which modifier
// keys are down is read from the server's key map.
std::unique_ptr<KeySimulator> make_xtest_key_simulator();

}
