#include "platform/linux/xtest_key_simulator.hpp"

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_chord_grab_pause.hpp"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace oryn::platform {

namespace {

// Latin-1 characters share their code with their keysym; the rest of Unicode
// is reached through the 0x01000000 keysym range.
KeySym keysym_for(char32_t character)
{
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
        return static_cast<KeySym>(character);
    return static_cast<KeySym>(0x01000000 | character);
}

// Which of the simulator's modifiers each of the eight X modifier rows gives:
// Shift, Control, Mod1 (Alt, Meta), Mod4 (Super, Hyper) and Mod5 (AltGr, which
// changes the character typed as Alt changes the shortcut). Lock and the rows
// that Num Lock and Scroll Lock usually hold count for nothing.
constexpr std::array<ModifierSet, 8> row_modifiers {
    modifier_shift,
    0,
    modifier_control,
    modifier_alt,
    0,
    0,
    modifier_super,
    modifier_alt,
};

// The keys that are down now and give one of these modifiers; with `out`,
// those keys too.
ModifierSet modifier_keys_down(Display* display, ModifierSet wanted, std::vector<KeyCode>* out = nullptr)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    ModifierSet down = 0;
    for (int row = 0; row < 8; ++row) {
        if (!(row_modifiers[row] & wanted))
            continue;
        for (int k = 0; k < map->max_keypermod; ++k) {
            KeyCode key = map->modifiermap[row * map->max_keypermod + k];
            if (key == 0 || !((keys[key / 8] >> (key % 8)) & 1))
                continue;
            down |= row_modifiers[row];
            if (out && std::find(out->begin(), out->end(), key) == out->end())
                out->push_back(key);
        }
    }
    XFreeModifiermap(map);
    return down;
}

constexpr ModifierSet all_modifiers = modifier_shift | modifier_control | modifier_alt | modifier_super;

class XTestKeyStrokes final : public KeyStrokes {
public:
    explicit XTestKeyStrokes(Display* display)
        : m_display(display)
    {
    }

    ~XTestKeyStrokes() override
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        XSync(m_display, False);
    }

    Result<void> control(KeyDirection direction) override { return key(XK_Control_L, direction); }
    Result<void> shift(KeyDirection direction) override { return key(XK_Shift_L, direction); }
    Result<void> insert(KeyDirection direction) override { return key(XK_Insert, direction); }

    // The grabs are lifted by now, so the server reports the keyboard as the
    // focused window will see it.
    ModifierSet held_modifiers() override { return modifier_keys_down(m_display, all_modifiers); }

    Result<void> let_go(ModifierSet modifiers) override
    {
        std::vector<KeyCode> down;
        modifier_keys_down(m_display, modifiers, &down);
        for (KeyCode code : down) {
            if (!XTestFakeKeyEvent(m_display, code, False, CurrentTime))
                return fail("the X server refused the key release");
            std::erase(m_held, code);
        }
        XFlush(m_display);
        return {};
    }

    Result<void> character(char32_t character, KeyDirection direction) override
    {
        return key(keysym_for(character), direction);
    }

private:
    Result<void> key(KeySym keysym, KeyDirection direction)
    {
        KeyCode code = XKeysymToKeycode(m_display, keysym);
        if (code == 0)
            return fail(fmt::format("no key types keysym 0x{:x} on this layout", keysym));
        if (direction != KeyDirection::Release) {
            if (!XTestFakeKeyEvent(m_display, code, True, CurrentTime))
                return fail("the X server refused the key press");
            m_held.push_back(code);
        }
        if (direction != KeyDirection::Press) {
            if (!XTestFakeKeyEvent(m_display, code, False, CurrentTime))
                return fail("the X server refused the key release");
            std::erase(m_held, code);
        }
        // Sent, not awaited: the server takes one connection's requests in
        // order, and the destructor waits once until it has handled them all.
        XFlush(m_display);
        return {};
    }

    // First in, last out: the chords' grabs stay lifted until every key
    // sent here, the releases of the destructor included, has been handled
    // by the server, so none of them is swallowed by a held chord's grab.
    ChordGrabPause m_pause;
    Display* m_display;
    std::vector<KeyCode> m_held;
};

// Reads what the server sent since the last keystrokes. Only keyboard mapping
// changes matter: they make the layout cached in the connection stale.
void take_mapping_changes(Display* display)
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
}

// The connection is opened at the first keystrokes and kept: opening one and
// reading the keyboard's layout again would come before every paste. It
// selects no events, so it never wakes the program; keystrokes are only ever
// made on the main thread, one set at a time.
class XTestKeySimulator final : public KeySimulator {
public:
    Result<std::unique_ptr<KeyStrokes>> create() override
    {
        if (!m_display) {
            DisplayPtr display(XOpenDisplay(nullptr));
            if (!display)
                return fail("cannot open the X display");
            int event_base, error_base, major, minor;
            if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
                return fail("the X server has no XTEST extension");
            m_display = std::move(display);
        } else {
            take_mapping_changes(m_display.get());
        }
        return std::unique_ptr<KeyStrokes>(std::make_unique<XTestKeyStrokes>(m_display.get()));
    }

    // Asked from the blocking jobs' threads: a connection of its own, which
    // selects no events either.
    ModifierSet modifiers_held() override
    {
        std::lock_guard guard(m_poll_mutex);
        if (!m_poll_display) {
            m_poll_display.reset(XOpenDisplay(nullptr));
            if (!m_poll_display)
                return 0;
        }
        ModifierSet held = modifier_keys_down(m_poll_display.get(), all_modifiers);
        // The server sends every client the keyboard's mapping changes: they
        // are dropped so none piles up.
        while (XPending(m_poll_display.get()) > 0) {
            XEvent event;
            XNextEvent(m_poll_display.get(), &event);
        }
        return held;
    }

private:
    DisplayPtr m_display;
    std::mutex m_poll_mutex;
    DisplayPtr m_poll_display;
};

}

std::unique_ptr<KeySimulator> make_xtest_key_simulator() { return std::make_unique<XTestKeySimulator>(); }

}
