#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <memory>

namespace oryn::platform {

enum class KeyDirection { Press, Release, Click };

// Modifier keys by what they do, whichever physical key gives them (left or
// right, AltGr counting as Alt): a set of the bits below.
using ModifierSet = std::uint8_t;
inline constexpr ModifierSet modifier_shift = 1;
inline constexpr ModifierSet modifier_control = 2;
inline constexpr ModifierSet modifier_alt = 4;
inline constexpr ModifierSet modifier_super = 8;

// One keystroke simulator. Destroying it lets go of every key it still holds,
// so a failed step never leaves a modifier down. Main thread only.
class KeyStrokes {
public:
    virtual ~KeyStrokes() = default;
    virtual Result<void> control(KeyDirection direction) = 0;
    virtual Result<void> shift(KeyDirection direction) = 0;
    virtual Result<void> insert(KeyDirection direction) = 0;
    // The key that types this character on the current keyboard layout.
    virtual Result<void> character(char32_t character, KeyDirection direction) = 0;

    // The modifiers whose keys are down now, read while these keystrokes own
    // the keyboard, right before they go out.
    virtual ModifierSet held_modifiers() = 0;
    // Lets go of every key now down that gives one of these modifiers, the
    // user's own included. The user's later real release of such a key finds
    // it already up and changes nothing.
    virtual Result<void> let_go(ModifierSet modifiers) = 0;
};

class KeySimulator {
public:
    virtual ~KeySimulator() = default;
    virtual Result<std::unique_ptr<KeyStrokes>> create() = 0;
    // The modifiers whose keys the user holds now, typically a trigger's,
    // still down right after its press. Any thread; it only reads the
    // keyboard's state.
    virtual ModifierSet modifiers_held() = 0;
};

}
