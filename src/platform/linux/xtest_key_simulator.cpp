#include "platform/linux/xtest_key_simulator.hpp"

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_chord_grab_pause.hpp"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>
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

    bool modifiers_held() override { return chord_modifiers_held(); }

private:
    DisplayPtr m_display;
};

}

std::unique_ptr<KeySimulator> make_xtest_key_simulator() { return std::make_unique<XTestKeySimulator>(); }

}
