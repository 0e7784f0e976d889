#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oryn::platform {

// Modifier bits of a chord, independent of any window system.
enum Modifier : std::uint8_t {
    ModifierShift = 1 << 0,
    ModifierControl = 1 << 1,
    ModifierAlt = 1 << 2,
    ModifierSuper = 1 << 3,
};

// A key combination: modifiers and one main key named by its W3C key code
// ("KeyD", "Digit5", "Space", "F9", ...), always in that code's own spelling.
struct Chord {
    std::uint8_t modifiers = 0;
    std::string code;

    friend bool operator==(Chord const&, Chord const&) = default;
};

// Reads a shortcut text such as "Ctrl+Shift+Space" or "Control+Alt+KeyK":
// modifiers first, then exactly one key, joined by "+". Names are compared
// without regard to letter case; a bare letter or digit ("D", "5") stands for
// its key code. The error is an English text naming the faulty part.
Result<Chord> parse_chord(std::string_view text);

// The chord written back in the form the settings page uses
// ("Control+Alt+Shift+Super+Code").
std::string chord_text(Chord const& chord);

enum class ShortcutState { Pressed, Released };

// The global shortcut facility. A registered chord's press is delivered on the
// main thread; its release is delivered on another thread of the facility. The
// facility holds its own registry lock while it calls the handler, for presses
// and releases alike, so the release of a press is handled only after the
// press has been handled.
class HotKeys {
public:
    using Handler = std::function<void(Chord const& chord, ShortcutState state)>;

    virtual ~HotKeys() = default;

    // The one handler that receives every press and release. Set once at
    // start-up, before any chord is registered.
    virtual void set_handler(Handler handler) = 0;
    virtual bool has_handler() = 0;

    // Releases every chord registered through the facility.
    virtual Result<void> unregister_all() = 0;

    // Registers the chord with the system; main thread only. The error is the
    // system's reason in English (a combination another client holds, a key
    // the keyboard does not have).
    virtual Result<void> register_chord(Chord const& chord) = 0;
};

}
