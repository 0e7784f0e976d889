#pragma once

#include <string>
#include <string_view>

namespace oryn {

// The answer as it may be put on the clipboard and pasted: a terminal acts on
// control characters that reach it, whether typed or pasted, so none is left
// but tab and line feed. Line ends become line feeds (a carriage return alone
// is a line end too, not a return to the start of the line); every other C0
// control, DEL and every C1 control goes. With ESC gone, no "ESC [ 201 ~" in
// the answer can end a terminal's bracketed paste early. Ill-formed UTF-8
// becomes U+FFFD, so no stray byte can be read as an 8-bit C1 control.
std::string pasteable_text(std::string_view answer);

}
