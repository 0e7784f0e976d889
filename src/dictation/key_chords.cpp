/*
 * Turns a copy or paste request into the chord the front window expects and sends it through
 * platform::KeyStrokes. chord_for picks the chord, modifiers_in_the_way picks the held keys that
 * would change it, and send_chord orders presses and releases around one click, returning the
 * first failing step's result.
 */
#include "dictation/key_chords.hpp"

namespace oryn {

namespace {

using platform::KeyDirection;
using platform::ModifierSet;

Result<void> modifier(platform::KeyStrokes& keys, ModifierSet which, KeyDirection direction)
{
    // Called with Control or Shift alone, so anything but Control means Shift.
    return which == platform::modifier_control ? keys.control(direction) : keys.shift(direction);
}

}

std::optional<KeyChord> chord_for(FrontWindowKeys keys, char32_t character)
{
    if (character != U'c' && character != U'v')
        return std::nullopt;
    switch (keys) {
    case FrontWindowKeys::Ordinary:
        return KeyChord { platform::modifier_control, character };
    case FrontWindowKeys::TerminalClipboard:
        return KeyChord { platform::modifier_control | platform::modifier_shift, character };
    case FrontWindowKeys::TerminalPrimary:
        // A PRIMARY terminal has no copy chord; its paste is Shift with no character, which
        // send_chord clicks as Insert.
        if (character == U'v')
            return KeyChord { platform::modifier_shift, std::nullopt };
        return std::nullopt;
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

ModifierSet modifiers_in_the_way(KeyChord const& chord, ModifierSet held)
{
    ModifierSet always = platform::modifier_alt | platform::modifier_super;
    ModifierSet unless_own = (platform::modifier_shift | platform::modifier_control) & ~chord.modifiers;
    // For Control+v with Control, Shift and Alt held, unless_own is Shift, so Shift and Alt come
    // back and the held Control does not.
    return held & (always | unless_own);
}

Result<void> send_chord(platform::KeyStrokes& keys, KeyChord const& chord)
{
    ModifierSet held = keys.held_modifiers();
    ModifierSet in_the_way = modifiers_in_the_way(chord, held);

    if (in_the_way & platform::modifier_shift) {
        if (auto released = keys.let_go(platform::modifier_shift); !released)
            return released;
    }
    ModifierSet pressed = 0;
    // Records in pressed each modifier pressed here, so the release loop lets go of those and no
    // other.
    for (ModifierSet which : { platform::modifier_control, platform::modifier_shift }) {
        if (!(chord.modifiers & which) || (held & which))
            continue;
        if (auto down = modifier(keys, which, KeyDirection::Press); !down)
            return down;
        pressed |= which;
    }
    if (ModifierSet later = in_the_way & (platform::modifier_alt | platform::modifier_super)) {
        if (auto released = keys.let_go(later); !released)
            return released;
    }

    auto clicked
        = chord.character ? keys.character(*chord.character, KeyDirection::Click) : keys.insert(KeyDirection::Click);
    if (!clicked)
        return clicked;

    // Releases in the reverse of the press order.
    for (ModifierSet which : { platform::modifier_shift, platform::modifier_control }) {
        if (!(pressed & which))
            continue;
        if (auto up = modifier(keys, which, KeyDirection::Release); !up)
            return up;
    }
    return {};
}

}
