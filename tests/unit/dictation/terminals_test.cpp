/*
 * Checks front_window_keys, which picks one of TerminalClipboard, TerminalPrimary or Ordinary for
 * the front window from its instance and class names. The table maps known terminal name pairs to
 * the first two values and other programs to Ordinary. It also covers the edge cases: one known
 * name is enough, case is ignored, a longer name that only contains a known name does not match,
 * and empty names or no window at all give Ordinary.
 */
#include "dictation/terminals.hpp"

#include <gtest/gtest.h>

using namespace oryn;

namespace {

// Builds a WindowClass with the instance name first and the class name second, matching the order
// of the table columns.
platform::WindowClass names(char const* instance, char const* class_name) { return { instance, class_name }; }

}

// WM_CLASS pairs as the terminals set them, checked against running programs
// where Debian ships them (xterm, rxvt-unicode, xfce4-terminal, Alacritty,
// kitty) and against their desktop files' StartupWMClass otherwise.
TEST(FrontWindowKeys, TerminalsAreKnownByEitherNameInAnyCase)
{
    using enum FrontWindowKeys;
    // One row: a name pair and the key scheme front_window_keys must return for it.
    struct Case {
        platform::WindowClass window;
        FrontWindowKeys keys;
    };
    // The rows show that matching is exact but case-insensitive: "XTERM" with an empty instance is
    // still found, while "xterm-helper" is not.
    for (auto const& [window, keys] : std::initializer_list<Case> {
             { names("gnome-terminal-server", "Gnome-terminal"), TerminalClipboard },
             { names("org.gnome.Console", "org.gnome.Console"), TerminalClipboard },
             { names("kgx", "Kgx"), TerminalClipboard },
             { names("org.gnome.Ptyxis", "org.gnome.Ptyxis"), TerminalClipboard },
             { names("xfce4-terminal", "Xfce4-terminal"), TerminalClipboard },
             { names("mate-terminal", "Mate-terminal"), TerminalClipboard },
             { names("lxterminal", "Lxterminal"), TerminalClipboard },
             { names("qterminal", "qterminal"), TerminalClipboard },
             { names("konsole", "konsole"), TerminalClipboard },
             { names("yakuake", "yakuake"), TerminalClipboard },
             { names("tilix", "Tilix"), TerminalClipboard },
             { names("terminator", "Terminator"), TerminalClipboard },
             { names("guake", "Guake"), TerminalClipboard },
             { names("tilda", "Tilda"), TerminalClipboard },
             { names("sakura", "Sakura"), TerminalClipboard },
             { names("terminology", "terminology"), TerminalClipboard },
             { names("deepin-terminal", "deepin-terminal"), TerminalClipboard },
             { names("io.elementary.terminal", "Io.elementary.terminal"), TerminalClipboard },
             { names("Alacritty", "Alacritty"), TerminalClipboard },
             { names("alacritty", "Alacritty"), TerminalClipboard },
             { names("kitty", "kitty"), TerminalClipboard },
             { names("org.wezfurlong.wezterm", "org.wezfurlong.wezterm"), TerminalClipboard },
             { names("ghostty", "com.mitchellh.ghostty"), TerminalClipboard },
             { names("contour", "contour"), TerminalClipboard },
             { names("rio", "rio"), TerminalClipboard },
             { names("com.system76.CosmicTerm", "com.system76.CosmicTerm"), TerminalClipboard },
             { names("tabby", "Tabby"), TerminalClipboard },
             { names("hyper", "Hyper"), TerminalClipboard },
             { names("waveterm", "Wave"), TerminalClipboard },
             { names("st-256color", "st-256color"), TerminalClipboard },
             { names("cool-retro-term", "cool-retro-term"), TerminalClipboard },
             { names("xterm", "XTerm"), TerminalPrimary },
             { names("urxvt", "URxvt"), TerminalPrimary },
             { names("Eterm", "Eterm"), TerminalPrimary },
             // Only one of the two names known is enough.
             { names("", "XTERM"), TerminalPrimary },
             { names("my-shell-window", "kitty"), TerminalClipboard },
             // Not terminals, though some hold one inside.
             { names("Navigator", "firefox-esr"), Ordinary },
             { names("code", "Code"), Ordinary },
             { names("featherpad", "FeatherPad"), Ordinary },
             { names("gnome-text-editor", "org.gnome.TextEditor"), Ordinary },
             // A name that merely contains a terminal's name is another program.
             { names("xterm-helper", "Xterm-helper"), Ordinary },
             { names("", ""), Ordinary },
         }) {
        // The names are streamed into the failure message, so a failing row identifies itself
        // inside the single loop.
        EXPECT_EQ(front_window_keys(window), keys) << window.instance << " / " << window.class_name;
    }
    // No window at all is treated like an unknown program.
    EXPECT_EQ(front_window_keys(std::nullopt), Ordinary);
}
