#pragma once

#include <X11/X.h>
#include <optional>
#include <string>

namespace oryn::platform {

// The X keysym of a chord's main key, named by its W3C key code as the
// shortcut parser spells it ("KeyD", "Digit5", "F9", "Space"); none for a
// code the parser does not know.
std::optional<KeySym> keysym_of(std::string const& code);

}
