/*
 * Tests parse_chord, which reads a "Modifier+...+Key" text into a modifier bit set and a key code
 * name, and chord_text, which writes a Chord back as text. Accepted texts are checked for the bits
 * and code they give. Rejected texts must return an error whose message contains a given fragment.
 * A round trip through chord_text and parse_chord must give back an equal chord.
 */
#include "platform/hot_keys.hpp"

#include <gtest/gtest.h>

namespace oryn::platform {
namespace {

struct ParseCase {
    std::string text;
    std::uint8_t modifiers;
    std::string code;
};

class ParseChordAccepts : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseChordAccepts, GivesModifiersAndKeyCode)
{
    auto const& c = GetParam();
    auto chord = parse_chord(c.text);
    // The streamed message is built only when the assertion fails, so error() is read only when
    // parsing gave an error.
    ASSERT_TRUE(chord.has_value()) << c.text << ": " << chord.error().message;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->code, c.code) << c.text;
}

// Names match without regard to case, and spaces around each + are ignored. Meta and Cmd mean
// Super, and CmdOrCtrl means Control. A lone letter or digit becomes KeyX or DigitN, and Esc
// becomes Escape. A repeated modifier sets its bit once.
INSTANTIATE_TEST_SUITE_P(Texts, ParseChordAccepts,
    ::testing::Values(ParseCase { "Ctrl+Shift+Space", ModifierControl | ModifierShift, "Space" },
        ParseCase {
            "Control+Alt+Shift+Super+KeyK", ModifierControl | ModifierAlt | ModifierShift | ModifierSuper, "KeyK" },
        ParseCase { "Alt+Digit5", ModifierAlt, "Digit5" }, ParseCase { "F9", 0, "F9" },
        ParseCase { "Super+F24", ModifierSuper, "F24" }, ParseCase { "Meta+KeyD", ModifierSuper, "KeyD" },
        ParseCase { "Cmd+KeyD", ModifierSuper, "KeyD" }, ParseCase { "CmdOrCtrl+KeyD", ModifierControl, "KeyD" },
        ParseCase { "ctrl+shift+space", ModifierControl | ModifierShift, "Space" },
        ParseCase { "CONTROL+keyk", ModifierControl, "KeyK" }, ParseCase { "Ctrl+d", ModifierControl, "KeyD" },
        ParseCase { "Ctrl+7", ModifierControl, "Digit7" },
        ParseCase { "Ctrl + Shift + Space", ModifierControl | ModifierShift, "Space" },
        ParseCase { "Ctrl+Ctrl+Space", ModifierControl, "Space" }, ParseCase { "Shift+Esc", ModifierShift, "Escape" },
        ParseCase { "Alt+ArrowLeft", ModifierAlt, "ArrowLeft" },
        ParseCase { "Ctrl+Numpad3", ModifierControl, "Numpad3" },
        ParseCase { "Ctrl+BracketLeft", ModifierControl, "BracketLeft" }));

struct RejectCase {
    std::string text;
    std::string reason_part; // the error must name what is wrong
};

class ParseChordRejects : public ::testing::TestWithParam<RejectCase> { };

TEST_P(ParseChordRejects, WithReasonNamingTheFault)
{
    auto const& c = GetParam();
    auto chord = parse_chord(c.text);
    ASSERT_FALSE(chord.has_value()) << c.text;
    EXPECT_NE(chord.error().message.find(c.reason_part), std::string::npos)
        << c.text << " gave: " << chord.error().message;
}

// Unknown names, including F25 and a non-ASCII letter, are quoted in the message. A modifier after
// the key, a second key, and an empty part next to a + each have their own wording.
INSTANTIATE_TEST_SUITE_P(Texts, ParseChordRejects,
    ::testing::Values(RejectCase { "", "empty" }, RejectCase { "   ", "empty" }, RejectCase { "Ctrl+Shift", "no key" },
        RejectCase { "Ctrl+Foo", "\"Foo\"" }, RejectCase { "Ctrl++Space", "empty key name" },
        RejectCase { "Ctrl+Space+", "empty key name" }, RejectCase { "Ctrl+KeyA+KeyB", "more than one key" },
        RejectCase { "Space+Ctrl", "after the key" }, RejectCase { "F25", "\"F25\"" },
        RejectCase { "Hyper+Space", "\"Hyper\"" }, RejectCase { "solo:ControlRight", "\"solo:ControlRight\"" },
        RejectCase { "Ctrl+é", "\"é\"" }));

TEST(ChordText, WritesThePageFormAndReadsBack)
{
    // The bits are given in a different order from the text, which lists Control, Shift, Super in
    // that order. Parsing that text gives an equal chord.
    Chord chord { ModifierSuper | ModifierShift | ModifierControl, "KeyK" };
    EXPECT_EQ(chord_text(chord), "Control+Shift+Super+KeyK");
    auto again = parse_chord(chord_text(chord));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, chord);
}

}
}
