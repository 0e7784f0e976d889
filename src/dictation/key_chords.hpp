#pragma once

#include "core/result.hpp"
#include "dictation/terminals.hpp"
#include "platform/key_simulator.hpp"

#include <optional>

namespace oryn {

// A simulated chord: its modifiers (Control, Shift or both) held around one
// click of either a character's key or, with no character, Insert.
struct KeyChord {
    platform::ModifierSet modifiers = 0;
    std::optional<char32_t> character;

    bool operator==(KeyChord const&) const = default;
};

// The chord that asks the window in front for a copy ('c') or a paste ('v');
// none when that window takes no keystroke for it (a terminal whose selection
// is read from PRIMARY), or for any other character. Never Ctrl+C in a terminal.
std::optional<KeyChord> chord_for(FrontWindowKeys keys, char32_t character);

// Of the modifiers held, those that would turn the chord into another one:
// Alt and Super always, Shift or Control when the chord has none of its own.
platform::ModifierSet modifiers_in_the_way(KeyChord const& chord, platform::ModifierSet held);

// Sends the chord with whatever the user holds at this instant taken into
// account. A modifier of the chord that is already held is neither pressed
// nor released: the server would drop the press as a duplicate, and the
// release would let go of the user's key for the whole desktop. A Shift that
// is in the way is let go first; Alt and Super are let go only after the
// chord's first modifier is down, so that the window manager never sees a lone
// tap of either. None of them is pressed again. A Control that is in the way
// is left alone. Everything pressed here is released here, or by the
// keystrokes' end when a step fails.
Result<void> send_chord(platform::KeyStrokes& keys, KeyChord const& chord);

}
