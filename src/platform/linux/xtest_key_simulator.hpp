#pragma once

#include "platform/key_simulator.hpp"

namespace oryn::platform {

// Keystrokes through the XTEST extension of the X server the desktop runs on.
std::unique_ptr<KeySimulator> make_xtest_key_simulator();

}
