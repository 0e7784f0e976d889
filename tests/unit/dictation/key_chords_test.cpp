/*
 * Tests how a chord is chosen for the front window and letter, how send_chord presses and lets go
 * keys through a fake simulator that logs each step, and which held modifiers are in a chord's
 * way. Shift the chord lacks is let go before Control goes down, while Alt and Super are let go
 * only once Control is down. A modifier the user already holds that the chord needs is neither
 * pressed nor released. Each log ends with "release all:" followed by the keys still down, which
 * is empty after a full send.
 */
#include "dictation/key_chords.hpp"
#include "fakes/fake_key_simulator.hpp"

#include <gtest/gtest.h>

using namespace oryn;

namespace {

using platform::modifier_alt;
using platform::modifier_control;
using platform::modifier_shift;
using platform::modifier_super;

}

// Ordinary windows get Control chords and clipboard terminals get Control+Shift. A
// primary-selection terminal has no chord for c, so no Ctrl+C reaches it, and for v gets Shift
// with no letter, the Shift+Insert chord. Any other letter has no chord.
TEST(ChordFor, EachWindowGetsItsOwnChordAndNoTerminalCtrlC)
{
    using enum FrontWindowKeys;
    struct Case {
        FrontWindowKeys keys;
        char32_t character;
        std::optional<KeyChord> chord;
    };
    for (auto const& [keys, character, chord] : std::initializer_list<Case> {
             { Ordinary, U'c', KeyChord { modifier_control, U'c' } },
             { Ordinary, U'v', KeyChord { modifier_control, U'v' } },
             { TerminalClipboard, U'c', KeyChord { modifier_control | modifier_shift, U'c' } },
             { TerminalClipboard, U'v', KeyChord { modifier_control | modifier_shift, U'v' } },
             { TerminalPrimary, U'c', std::nullopt },
             { TerminalPrimary, U'v', KeyChord { modifier_shift, std::nullopt } },
             { Ordinary, U'x', std::nullopt },
         }) {
        // Casting the window kind and the character makes the failing case readable in the
        // message.
        EXPECT_EQ(chord_for(keys, character), chord) << static_cast<int>(keys) << " " << static_cast<char>(character);
    }
}

// What goes out for each chord with what the user holds when it is sent.
TEST(SendChord, HeldModifiersAreLetGoOrLeftAloneNeverPressedAgain)
{
    KeyChord const ctrl_v { modifier_control, U'v' };
    KeyChord const ctrl_shift_c { modifier_control | modifier_shift, U'c' };
    KeyChord const shift_insert { modifier_shift, std::nullopt };
    struct Case {
        char const* name;
        KeyChord chord;
        platform::ModifierSet held;
        std::vector<std::string> log;
    };
    // In the log, "let go:" names the held modifiers lifted at that step, and "release all:" names
    // the keys still pressed when the sequence ends.
    for (auto const& [name, chord, held, log] : std::initializer_list<Case> {
             { "nothing held", ctrl_v, 0, { "ctrl down", "v click", "ctrl up", "release all:" } },
             { "Shift held", ctrl_v, modifier_shift,
                 { "let go:shift", "ctrl down", "v click", "ctrl up", "release all:" } },
             // Alt and Super go up only once Control is down: no lone tap.
             { "Alt held", ctrl_v, modifier_alt, { "ctrl down", "let go:alt", "v click", "ctrl up", "release all:" } },
             { "Super held", ctrl_v, modifier_super,
                 { "ctrl down", "let go:super", "v click", "ctrl up", "release all:" } },
             { "Shift, Alt and Super held", ctrl_v, modifier_shift | modifier_alt | modifier_super,
                 { "let go:shift", "ctrl down", "let go:alt,super", "v click", "ctrl up", "release all:" } },
             // The user's Control does: no press, and above all no release.
             { "Control held", ctrl_v, modifier_control, { "v click", "release all:" } },
             { "Control and Shift held", ctrl_v, modifier_control | modifier_shift,
                 { "let go:shift", "v click", "release all:" } },
             { "Control and Alt held", ctrl_v, modifier_control | modifier_alt,
                 { "let go:alt", "v click", "release all:" } },
             { "terminal copy", ctrl_shift_c, 0,
                 { "ctrl down", "shift down", "c click", "shift up", "ctrl up", "release all:" } },
             // The chord's own Shift, held by the user, is the user's.
             { "terminal copy, Shift held", ctrl_shift_c, modifier_shift,
                 { "ctrl down", "c click", "ctrl up", "release all:" } },
             { "terminal copy, Control and Shift held", ctrl_shift_c, modifier_control | modifier_shift,
                 { "c click", "release all:" } },
             { "terminal copy, Super held", ctrl_shift_c, modifier_super,
                 { "ctrl down", "shift down", "let go:super", "c click", "shift up", "ctrl up", "release all:" } },
             { "Shift+Insert", shift_insert, 0, { "shift down", "insert click", "shift up", "release all:" } },
             { "Shift+Insert, Shift held", shift_insert, modifier_shift, { "insert click", "release all:" } },
             // A Control in the way is still never touched.
             { "Shift+Insert, Control held", shift_insert, modifier_control,
                 { "shift down", "insert click", "shift up", "release all:" } },
             { "Shift+Insert, Alt held", shift_insert, modifier_alt,
                 { "shift down", "let go:alt", "insert click", "shift up", "release all:" } },
         }) {
        // Each case gets a fresh simulator so neither held modifiers nor the log carry over.
        fakes::FakeKeySimulator keys;
        keys.hold_modifiers = held;
        {
            // The strokes object lives only in this block, so it is gone before the log is
            // compared.
            auto strokes = keys.create();
            ASSERT_TRUE(strokes);
            EXPECT_TRUE(send_chord(**strokes, chord)) << name;
        }
        EXPECT_EQ(keys.log(), log) << name;
    }
}

// The step at index refuse_step is refused, send_chord returns false, and release all names
// whatever is down by then. For example, with 2, Shift is let go and Control pressed before the
// Alt step fails, so Control is released.
TEST(SendChord, AFailedStepLeavesNothingDown)
{
    struct Case {
        int refused;
        std::vector<std::string> log;
    };
    for (auto const& [refused, log] : std::initializer_list<Case> {
             { 0, { "let go:shift refused", "release all:" } },
             { 1, { "let go:shift", "ctrl refused", "release all:" } },
             { 2, { "let go:shift", "ctrl down", "let go:alt refused", "release all:ctrl" } },
             { 3, { "let go:shift", "ctrl down", "let go:alt", "v refused", "release all:ctrl" } },
         }) {
        fakes::FakeKeySimulator keys;
        // With Shift and Alt held, Ctrl+V takes four steps, numbered 0 to 3: let go of Shift,
        // Control down, let go of Alt, and click v.
        keys.hold_modifiers = modifier_shift | modifier_alt;
        keys.refuse_step = refused;
        {
            auto strokes = keys.create();
            ASSERT_TRUE(strokes);
            EXPECT_FALSE(send_chord(**strokes, KeyChord { modifier_control, U'v' })) << refused;
        }
        EXPECT_EQ(keys.log(), log) << refused;
    }
}

// The result is the held set minus the chord's own modifiers. A held Control is in the way of
// Shift+Insert even though send_chord never touches it.
TEST(ModifiersInTheWay, OnlyThoseThatChangeTheChord)
{
    KeyChord const ctrl_v { modifier_control, U'v' };
    KeyChord const ctrl_shift_v { modifier_control | modifier_shift, U'v' };
    KeyChord const shift_insert { modifier_shift, std::nullopt };
    platform::ModifierSet const all = modifier_shift | modifier_control | modifier_alt | modifier_super;
    EXPECT_EQ(modifiers_in_the_way(ctrl_v, all), modifier_shift | modifier_alt | modifier_super);
    EXPECT_EQ(modifiers_in_the_way(ctrl_v, modifier_control), 0);
    EXPECT_EQ(modifiers_in_the_way(ctrl_shift_v, modifier_shift | modifier_control), 0);
    EXPECT_EQ(modifiers_in_the_way(ctrl_shift_v, all), modifier_alt | modifier_super);
    EXPECT_EQ(modifiers_in_the_way(shift_insert, all), modifier_control | modifier_alt | modifier_super);
}
