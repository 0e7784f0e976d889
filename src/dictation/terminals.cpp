/*
 * Decides from the front window's WM_CLASS which copy and paste keys it takes. A fixed table maps
 * each known terminal's class names to TerminalClipboard or TerminalPrimary. front_window_keys
 * walks the rows in table order and, within each row, tries the window's instance name and then
 * its class name, comparing ASCII letters without regard to case. The first row that matches wins.
 * A window with no class, or one that no row names, counts as Ordinary. terminal_table exposes the
 * same rows to other code.
 */
#include "dictation/terminals.hpp"

#include <algorithm>
#include <array>

namespace oryn {

namespace {

using enum FrontWindowKeys;

// The names each terminal sets in WM_CLASS, instance and class alike, as their
// packages' desktop files (StartupWMClass) and the running programs show them.
// GTK 4 and newer programs use their application identifier; older releases
// of the same terminals used their program's name.
constexpr std::array<std::string_view, 2> gnome_terminal { "gnome-terminal-server", "gnome-terminal" };
constexpr std::array<std::string_view, 2> gnome_console { "org.gnome.Console", "kgx" };
constexpr std::array<std::string_view, 3> ptyxis { "org.gnome.Ptyxis", "org.gnome.Ptyxis.Devel", "ptyxis" };
constexpr std::array<std::string_view, 1> xfce4_terminal { "xfce4-terminal" };
constexpr std::array<std::string_view, 1> mate_terminal { "mate-terminal" };
constexpr std::array<std::string_view, 1> lxterminal { "lxterminal" };
constexpr std::array<std::string_view, 1> qterminal { "qterminal" };
constexpr std::array<std::string_view, 2> konsole { "konsole", "org.kde.konsole" };
constexpr std::array<std::string_view, 2> yakuake { "yakuake", "org.kde.yakuake" };
constexpr std::array<std::string_view, 2> tilix { "tilix", "com.gexperts.Tilix" };
constexpr std::array<std::string_view, 1> terminator { "terminator" };
constexpr std::array<std::string_view, 1> guake { "guake" };
constexpr std::array<std::string_view, 1> tilda { "tilda" };
constexpr std::array<std::string_view, 1> sakura { "sakura" };
constexpr std::array<std::string_view, 1> terminology { "terminology" };
constexpr std::array<std::string_view, 2> deepin_terminal { "deepin-terminal", "com.deepin.terminal" };
constexpr std::array<std::string_view, 2> elementary_terminal { "io.elementary.terminal", "pantheon-terminal" };
// Matching ignores ASCII case, so an instance name of "alacritty" also finds this row.
constexpr std::array<std::string_view, 1> alacritty { "Alacritty" };
constexpr std::array<std::string_view, 1> kitty { "kitty" };
constexpr std::array<std::string_view, 2> wezterm { "org.wezfurlong.wezterm", "wezterm" };
constexpr std::array<std::string_view, 2> ghostty { "com.mitchellh.ghostty", "ghostty" };
constexpr std::array<std::string_view, 2> contour { "contour", "org.contourterminal.Contour" };
constexpr std::array<std::string_view, 2> rio { "rio", "com.raphamorim.rio" };
constexpr std::array<std::string_view, 2> cosmic_term { "com.system76.CosmicTerm", "cosmic-term" };
constexpr std::array<std::string_view, 1> tabby { "tabby" };
constexpr std::array<std::string_view, 1> hyper { "hyper" };
constexpr std::array<std::string_view, 2> wave { "waveterm", "wave" };
// Names match whole, never as a prefix, so "st" does not catch other programs whose class merely
// begins with those letters.
constexpr std::array<std::string_view, 2> st { "st", "st-256color" };
constexpr std::array<std::string_view, 1> xterm { "xterm" };
constexpr std::array<std::string_view, 3> rxvt_unicode { "urxvt", "rxvt", "urxvtd" };
constexpr std::array<std::string_view, 1> eterm { "Eterm" };
constexpr std::array<std::string_view, 1> cool_retro_term { "cool-retro-term" };

// Order matters only if two rows share a name: the earlier row would win. The TerminalPrimary rows
// (xterm, rxvt-unicode, Eterm) are the ones whose selection is read from PRIMARY with no
// keystroke, and whose paste text is also written to PRIMARY.
constexpr std::array table {
    TerminalRow { "GNOME Terminal", gnome_terminal, TerminalClipboard },
    TerminalRow { "GNOME Console", gnome_console, TerminalClipboard },
    TerminalRow { "Ptyxis", ptyxis, TerminalClipboard },
    TerminalRow { "xfce4-terminal", xfce4_terminal, TerminalClipboard },
    TerminalRow { "MATE Terminal", mate_terminal, TerminalClipboard },
    TerminalRow { "LXTerminal", lxterminal, TerminalClipboard },
    TerminalRow { "QTerminal", qterminal, TerminalClipboard },
    TerminalRow { "Konsole", konsole, TerminalClipboard },
    TerminalRow { "Yakuake", yakuake, TerminalClipboard },
    TerminalRow { "Tilix", tilix, TerminalClipboard },
    TerminalRow { "Terminator", terminator, TerminalClipboard },
    TerminalRow { "Guake", guake, TerminalClipboard },
    TerminalRow { "Tilda", tilda, TerminalClipboard },
    TerminalRow { "Sakura", sakura, TerminalClipboard },
    TerminalRow { "Terminology", terminology, TerminalClipboard },
    TerminalRow { "Deepin Terminal", deepin_terminal, TerminalClipboard },
    TerminalRow { "elementary Terminal", elementary_terminal, TerminalClipboard },
    TerminalRow { "Alacritty", alacritty, TerminalClipboard },
    TerminalRow { "kitty", kitty, TerminalClipboard },
    TerminalRow { "WezTerm", wezterm, TerminalClipboard },
    TerminalRow { "Ghostty", ghostty, TerminalClipboard },
    TerminalRow { "Contour", contour, TerminalClipboard },
    TerminalRow { "Rio", rio, TerminalClipboard },
    TerminalRow { "COSMIC Terminal", cosmic_term, TerminalClipboard },
    TerminalRow { "Tabby", tabby, TerminalClipboard },
    TerminalRow { "Hyper", hyper, TerminalClipboard },
    TerminalRow { "Wave", wave, TerminalClipboard },
    // st's default configuration binds Ctrl+Shift+V and Ctrl+Shift+C to the
    // clipboard.
    TerminalRow { "st", st, TerminalClipboard },
    TerminalRow { "xterm", xterm, TerminalPrimary },
    TerminalRow { "rxvt-unicode", rxvt_unicode, TerminalPrimary },
    TerminalRow { "Eterm", eterm, TerminalPrimary },
    TerminalRow { "cool-retro-term", cool_retro_term, TerminalClipboard },
};

// Only A to Z are folded. Bytes of multi-byte UTF-8 characters pass unchanged, so non-ASCII
// letters must match exactly. The size test comes first, so std::equal never reads past the end of
// b.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// An empty name never matches, so a window with an empty instance can still be recognised by its
// class name alone.
bool names(TerminalRow const& row, std::string_view name)
{
    return !name.empty() && std::ranges::any_of(row.window_classes, [&](std::string_view known) {
        return same_ignoring_ascii_case(known, name);
    });
}

}

// A view of the static table, valid for the whole run of the program.
std::span<TerminalRow const> terminal_table() { return table; }

// Example: instance "urxvt" with class "URxvt" matches the rxvt-unicode row on its instance and
// gives TerminalPrimary. Because the rows form the outer loop, an earlier row that matches on the
// class name beats a later row that matches on the instance.
FrontWindowKeys front_window_keys(std::optional<platform::WindowClass> const& window_class)
{
    if (!window_class)
        return Ordinary;
    for (auto const& row : table) {
        if (names(row, window_class->instance) || names(row, window_class->class_name))
            return row.keys;
    }
    // No row names the window: Ctrl+C and Ctrl+V as in any ordinary window.
    return Ordinary;
}

}
