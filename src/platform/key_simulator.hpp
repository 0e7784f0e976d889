#pragma once

#include "core/result.hpp"

#include <memory>

namespace oryn::platform {

enum class KeyDirection { Press, Release, Click };

// One keystroke simulator. Destroying it lets go of every key it still holds,
// so a failed step never leaves a modifier down. Main thread only.
class KeyStrokes {
public:
    virtual ~KeyStrokes() = default;
    virtual Result<void> control(KeyDirection direction) = 0;
    // The key that types this character on the current keyboard layout.
    virtual Result<void> character(char32_t character, KeyDirection direction) = 0;
};

class KeySimulator {
public:
    virtual ~KeySimulator() = default;
    virtual Result<std::unique_ptr<KeyStrokes>> create() = 0;
    // Whether the user still holds a key that would change what simulated
    // Ctrl+<key> means: the Shift, Alt or Super of a registered trigger
    // chord, typically still down right after the chord's press. Any thread;
    // it only reads the keyboard's state.
    virtual bool modifiers_held() = 0;
};

}
