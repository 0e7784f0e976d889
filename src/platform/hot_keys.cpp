/*
 * Turns shortcut text into a Chord and back. parse_chord splits the text at each '+', trims blanks
 * and tabs from every piece, and matches it without regard to ASCII case: first against the
 * modifier names, then against the known key codes, the short aliases, and a lone letter or digit.
 * Modifiers must come before the single key. chord_text writes the modifiers in a fixed order,
 * each followed by '+', then the key code.
 */
#include "platform/hot_keys.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace oryn::platform {

namespace {

// ASCII-only case folding is enough: every name the grammar knows is ASCII.
bool same_name(std::string_view a, std::string_view b)
{
    // The size check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint8_t> modifier_of(std::string_view name)
{
    struct Entry {
        std::string_view name;
        std::uint8_t bit;
    };
    // Several spellings share one bit: AltGr counts as Alt, Cmd as Super, but CmdOrCtrl as
    // Control.
    static constexpr std::array entries {
        Entry { "Ctrl", ModifierControl },
        Entry { "Control", ModifierControl },
        Entry { "CmdOrCtrl", ModifierControl },
        Entry { "CommandOrControl", ModifierControl },
        Entry { "Alt", ModifierAlt },
        Entry { "Option", ModifierAlt },
        Entry { "AltGr", ModifierAlt },
        Entry { "Shift", ModifierShift },
        Entry { "Super", ModifierSuper },
        Entry { "Meta", ModifierSuper },
        Entry { "Cmd", ModifierSuper },
        Entry { "Command", ModifierSuper },
        Entry { "Win", ModifierSuper },
        Entry { "Windows", ModifierSuper },
    };
    for (auto const& entry : entries) {
        if (same_name(entry.name, name))
            return entry.bit;
    }
    return std::nullopt;
}

std::vector<std::string> const& known_codes()
{
    // Built once, on the first call. The list holds KeyA–KeyZ, Digit0–Digit9, Numpad0–Numpad9,
    // F1–F24, then each entry of named_keys.inc; the macro turns each entry into its code followed
    // by a comma, which fills the braced list.
    static std::vector<std::string> const codes = [] {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'Z'; ++c)
            out.push_back(std::string("Key") + c);
        for (char c = '0'; c <= '9'; ++c) {
            out.push_back(std::string("Digit") + c);
            out.push_back(std::string("Numpad") + c);
        }
        for (int n = 1; n <= 24; ++n)
            out.push_back("F" + std::to_string(n));
#define ORYN_NAMED_KEY(code, keysym) code,
        for (char const* name : {
#include "platform/named_keys.inc"
             })
            out.emplace_back(name);
#undef ORYN_NAMED_KEY
        return out;
    }();
    return codes;
}

std::optional<std::string> code_of(std::string_view name)
{
    // Returns the list's own spelling, so "keyd" gives "KeyD". Known codes are tried before the
    // aliases.
    for (auto const& code : known_codes()) {
        if (same_name(code, name))
            return code;
    }
    // Short spellings people write by hand.
    struct Alias {
        std::string_view name;
        std::string_view code;
    };
    static constexpr std::array aliases {
        Alias { "Esc", "Escape" },
        Alias { "Return", "Enter" },
        Alias { "Up", "ArrowUp" },
        Alias { "Down", "ArrowDown" },
        Alias { "Left", "ArrowLeft" },
        Alias { "Right", "ArrowRight" },
        Alias { "Del", "Delete" },
        Alias { "Ins", "Insert" },
    };
    for (auto const& alias : aliases) {
        if (same_name(alias.name, name))
            return std::string(alias.code);
    }
    // A lone character is a last resort: "d" gives "KeyD" and "5" gives "Digit5". Any other single
    // character is unknown.
    if (name.size() == 1) {
        char c = name.front();
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z')
            return std::string("Key") + c;
        if (c >= '0' && c <= '9')
            return std::string("Digit") + c;
    }
    return std::nullopt;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}

Result<Chord> parse_chord(std::string_view text)
{
    // An all-blank text fails here, instead of failing later as an empty key name.
    if (trim_blanks(text).empty())
        return fail("empty shortcut");

    Chord chord;
    bool have_key = false;
    std::size_t start = 0;
    // The <= reads the piece after the last '+'. For "Ctrl+", that piece is empty and fails below.
    // Setting start to end + 1 past the text ends the loop.
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto token = trim_blanks(text.substr(start, end - start));
        start = end + 1;

        if (token.empty())
            return fail("empty key name in " + quoted(text));
        // Names are tried as modifiers before keys. A repeated modifier only sets its bit again,
        // so "Ctrl+Control+K" gives Control with KeyK.
        if (auto bit = modifier_of(token)) {
            if (have_key)
                return fail("modifier " + quoted(token) + " after the key " + quoted(chord.code));
            chord.modifiers |= *bit;
            continue;
        }
        auto code = code_of(token);
        if (!code)
            return fail("unknown key " + quoted(token));
        if (have_key)
            return fail("more than one key: " + quoted(chord.code) + " and " + quoted(*code));
        chord.code = *code;
        have_key = true;
    }
    // Reached by text such as "Ctrl+Shift", where every piece was a modifier.
    if (!have_key)
        return fail("no key after the modifiers in " + quoted(text));
    return chord;
}

std::string chord_text(Chord const& chord)
{
    std::string out;
    auto add = [&](std::uint8_t bit, std::string_view name) {
        if (chord.modifiers & bit) {
            out += name;
            out += '+';
        }
    };
    // Modifiers are always written in this order, whatever order the parsed text used.
    add(ModifierControl, "Control");
    add(ModifierAlt, "Alt");
    add(ModifierShift, "Shift");
    add(ModifierSuper, "Super");
    return out + chord.code;
}

}
