#include "platform/linux/x11_key_names.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>

namespace oryn::platform {

namespace {

struct NamedKey {
    char const* code;
    KeySym keysym;
};

// The same list as the shortcut parser's.
constexpr NamedKey named_keys[] = {
#define ORYN_NAMED_KEY(code, keysym) { code, keysym },
#include "platform/named_keys.inc"
#undef ORYN_NAMED_KEY
};

}

std::optional<KeySym> keysym_of(std::string const& code)
{
    if (code.size() == 4 && code.starts_with("Key"))
        return static_cast<KeySym>(XK_a + (code[3] - 'A'));
    if (code.size() == 6 && code.starts_with("Digit"))
        return static_cast<KeySym>(XK_0 + (code[5] - '0'));
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return static_cast<KeySym>(XK_KP_0 + (code[6] - '0'));
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F'
        && std::all_of(code.begin() + 1, code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(code.substr(1));
        if (n >= 1 && n <= 24)
            return static_cast<KeySym>(XK_F1 + (n - 1));
    }
    for (auto const& key : named_keys) {
        if (code == key.code)
            return key.keysym;
    }
    return std::nullopt;
}

}
