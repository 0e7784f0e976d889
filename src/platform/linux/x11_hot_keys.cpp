#include "platform/linux/x11_hot_keys.hpp"

#include "platform/linux/x11_chord_grab_pause.hpp"
#include "platform/linux/x11_chord_grab_pause_seams.hpp"
#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_error_trap.hpp"
#include "platform/linux/x11_key_names.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdint>
#include <glib-unix.h>
#include <glib.h>
#include <mutex>
#include <utility>

namespace oryn::platform {

namespace {

unsigned x_modifiers(std::uint8_t modifiers)
{
    unsigned mask = 0;
    if (modifiers & ModifierShift)
        mask |= ShiftMask;
    if (modifiers & ModifierControl)
        mask |= ControlMask;
    if (modifiers & ModifierAlt)
        mask |= Mod1Mask;
    if (modifiers & ModifierSuper)
        mask |= Mod4Mask;
    return mask;
}

// The modifier bit that Num Lock sets on this keyboard (Mod2 on most).
unsigned num_lock_mask(Display* display)
{
    unsigned mask = 0;
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (num_lock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == num_lock)
                mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

}

X11HotKeys::X11HotKeys(DisplayPtr display, std::unique_ptr<ReleaseListener> listener)
    : m_display(std::move(display))
    , m_root(DefaultRootWindow(m_display.get()))
    , m_num_lock(num_lock_mask(m_display.get()))
    , m_listener(std::move(listener))
{
    // Without this the server sends a release before every auto-repeated
    // press, which would look like the key being let go.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display.get(), True, &supported);
    XFlush(m_display.get());
    m_source = g_unix_fd_add(
        ConnectionNumber(m_display.get()), G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
            static_cast<X11HotKeys*>(self)->drain();
            return G_SOURCE_CONTINUE;
        },
        this);
    join_chord_grab_pauses(*this);
}

X11HotKeys::~X11HotKeys()
{
    leave_chord_grab_pauses(*this);
    if (m_source)
        g_source_remove(m_source);
    if (m_idle)
        g_source_remove(m_idle);
    // A release reported from now on is dropped; one under way has ended
    // once the listener has.
    m_closing.store(true);
    m_listener.reset();
}

void X11HotKeys::set_handler(Handler handler)
{
    std::lock_guard guard(m_registry);
    m_handler = std::move(handler);
}

bool X11HotKeys::has_handler()
{
    std::lock_guard guard(m_registry);
    return static_cast<bool>(m_handler);
}

Result<void> X11HotKeys::unregister_all()
{
    // Lock order: the registry, then the error trap.
    std::lock_guard guard(m_registry);
    X11ErrorTrap trap(m_display.get());
    for (auto& entry : m_entries)
        ungrab(entry.keycode, entry.x_modifiers);
    auto error = trap.sync();
    // An entry whose release is still watched lives until it has been
    // reported; the others can go.
    m_retired.splice(m_retired.end(), m_entries);
    m_retired.remove_if([](Entry const& entry) { return !entry.watching; });
    if (error)
        return fail(*error);
    return {};
}

Result<void> X11HotKeys::register_chord(Chord const& chord)
{
    auto keysym = keysym_of(chord.code);
    if (!keysym)
        return fail("unknown key \"" + chord.code + "\"");
    KeyCode keycode = XKeysymToKeycode(m_display.get(), *keysym);
    if (keycode == 0)
        return fail("the key \"" + chord.code + "\" is not on this keyboard");
    unsigned modifiers = x_modifiers(chord.modifiers);

    std::lock_guard guard(m_registry);
    for (auto const& entry : m_entries) {
        if (entry.keycode == keycode && entry.x_modifiers == modifiers)
            return {};
    }
    if (m_paused == 0) {
        // Lock order: the registry, then the error trap.
        X11ErrorTrap trap(m_display.get());
        grab(keycode, modifiers);
        if (auto error = trap.sync()) {
            // Partial grabs of a refused chord must not stay behind.
            ungrab(keycode, modifiers);
            (void)trap.sync();
            return fail(*error);
        }
    }
    auto& entry = m_entries.emplace_back();
    entry.chord = chord;
    entry.keycode = keycode;
    entry.x_modifiers = modifiers;
    schedule_drain();
    return {};
}

ChordKeyCounts X11HotKeys::key_counts()
{
    std::lock_guard guard(m_registry);
    return m_counts;
}

// Inside the instances lock. Lock order: the instances, the registry, then
// the error trap.
void X11HotKeys::pause_grabs()
{
    std::lock_guard guard(m_registry);
    if (m_paused++ != 0)
        return;
    X11ErrorTrap trap(m_display.get());
    // The passive grabs go first. The server may auto-repeat the held key
    // between two requests of this client: a repeat that still met a chord's
    // passive grab would grab the keyboard again once its grab had ended.
    for (auto& entry : m_entries)
        ungrab(entry.keycode, entry.x_modifiers);
    if (grab_pause_seams::between_steps) {
        XSync(m_display.get(), False);
        grab_pause_seams::between_steps();
    }
    XUngrabKeyboard(m_display.get(), CurrentTime);
    (void)trap.sync();
    schedule_drain();
}

// Inside the instances lock, as pause_grabs.
void X11HotKeys::resume_grabs()
{
    std::lock_guard guard(m_registry);
    if (m_paused == 0)
        return;
    --m_paused;
    if (m_paused != 0)
        return;
    X11ErrorTrap trap(m_display.get());
    for (auto& entry : m_entries)
        grab(entry.keycode, entry.x_modifiers);
    // A client that took one of the chords in the meantime keeps it; the
    // chord then no longer fires, as after a refused registration.
    (void)trap.sync();
    schedule_drain();
}

std::array<unsigned, 4> X11HotKeys::variants() const { return { 0u, LockMask, m_num_lock, LockMask | m_num_lock }; }

void X11HotKeys::grab(KeyCode keycode, unsigned modifiers)
{
    for (unsigned extra : variants())
        XGrabKey(m_display.get(), keycode, modifiers | extra, m_root, False, GrabModeAsync, GrabModeAsync);
}

void X11HotKeys::ungrab(KeyCode keycode, unsigned modifiers)
{
    for (unsigned extra : variants())
        XUngrabKey(m_display.get(), keycode, modifiers | extra, m_root);
}

// Events that Xlib read into its queue while waiting for a reply do not make
// the socket readable again, so they are drained from an idle call.
void X11HotKeys::schedule_drain()
{
    if (m_idle)
        return;
    m_idle = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* hot_keys = static_cast<X11HotKeys*>(self);
            hot_keys->m_idle = 0;
            hot_keys->drain();
            return G_SOURCE_REMOVE;
        },
        this);
}

void X11HotKeys::drain()
{
    while (XPending(m_display.get()) > 0) {
        XEvent event;
        XNextEvent(m_display.get(), &event);
        if (event.type == KeyPress || event.type == KeyRelease)
            on_key(event.xkey);
    }
}

void X11HotKeys::on_key(XKeyEvent const& event)
{
    unsigned state = event.state & ~(LockMask | m_num_lock) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    std::lock_guard guard(m_registry);
    bool chord_press = false;
    for (auto& entry : m_entries) {
        if (entry.keycode != event.keycode)
            continue;
        if (event.type == KeyRelease) {
            entry.down = false;
            continue;
        }
        if (entry.x_modifiers != state)
            continue;
        chord_press = true;
        // A press while the key is already down is an auto-repeat. So is one
        // that the server sent before the release that the listener has
        // already reported, and that is only read now.
        bool stale = entry.released_at != 0 && static_cast<std::int32_t>(event.time - entry.released_at) <= 0;
        bool repeat = entry.down || entry.watching || stale;
        entry.down = true;
        if (repeat) {
            ++m_counts.repeats;
            continue;
        }
        // The watch begins before the press is handled: a press handler may
        // take long (a microphone that is slow to open), and a release in
        // that time must still be heard with its time, which the stale-press
        // filter above needs. Its report waits for the registry lock, so it
        // comes after the press. Only the main key is watched: the modifiers
        // may be let go in any order. Lock order: the registry, then the
        // listener's watch lock.
        entry.watching = true;
        m_listener->watch(entry.keycode, [this, &entry](Time released_at) { on_released(entry, released_at); });
        deliver(entry.chord, ShortcutState::Pressed);
    }
    if (event.type == KeyPress && !chord_press)
        ++m_counts.foreign;
}

// Called with the registry lock held. The handler takes locks of its own
// inside it: the dictation's, and the foreground window's with the error
// trap's inside that one when a press reads the front window's title.
void X11HotKeys::deliver(Chord const& chord, ShortcutState state)
{
    if (!m_handler)
        return;
    try {
        m_handler(chord, state);
    } catch (...) {
        // The handler runs inside a main-loop callback or a thread entry.
    }
}

// On the listener's thread.
void X11HotKeys::on_released(Entry& entry, Time released_at)
{
    std::lock_guard guard(m_registry);
    entry.watching = false;
    if (m_closing.load())
        return;
    // While the grabs were lifted the key's release went to the focused
    // window, so it may never reach the event stream here.
    entry.down = false;
    entry.released_at = released_at;
    deliver(entry.chord, ShortcutState::Released);
}

Result<std::unique_ptr<X11HotKeys>> make_x11_hot_keys()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return fail("cannot open the X display");
    auto listener = ReleaseListener::create();
    if (!listener)
        return std::unexpected(listener.error());
    return std::make_unique<X11HotKeys>(std::move(display), std::move(*listener));
}

}
