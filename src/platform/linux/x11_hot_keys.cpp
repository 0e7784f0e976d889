#include "platform/linux/x11_hot_keys.hpp"

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_error_trap.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <glib-unix.h>
#include <glib.h>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

namespace oryn::platform {

namespace {

constexpr auto release_poll_interval = std::chrono::milliseconds(50);

// How long keystrokes wait for the user to let go of a chord's modifiers, and
// how often the key map is read meanwhile. The copy and paste jobs give the
// main thread 2 s for their keystrokes.
constexpr auto modifier_wait_limit = std::chrono::milliseconds(1500);
constexpr auto modifier_poll_interval = std::chrono::milliseconds(5);

std::optional<KeySym> keysym_of(std::string const& code)
{
    if (code.size() == 4 && code.starts_with("Key"))
        return static_cast<KeySym>(XK_a + (code[3] - 'A'));
    if (code.size() == 6 && code.starts_with("Digit"))
        return static_cast<KeySym>(XK_0 + (code[5] - '0'));
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return static_cast<KeySym>(XK_KP_0 + (code[6] - '0'));
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F'
        && std::all_of(code.begin() + 1, code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(code.substr(1));
        if (n >= 1 && n <= 24)
            return static_cast<KeySym>(XK_F1 + (n - 1));
    }
    struct Entry {
        char const* code;
        KeySym keysym;
    };
    static constexpr std::array<Entry, 46> table { {
        { "Space", XK_space },
        { "Enter", XK_Return },
        { "Tab", XK_Tab },
        { "Escape", XK_Escape },
        { "Backspace", XK_BackSpace },
        { "Delete", XK_Delete },
        { "Insert", XK_Insert },
        { "Home", XK_Home },
        { "End", XK_End },
        { "PageUp", XK_Prior },
        { "PageDown", XK_Next },
        { "ArrowUp", XK_Up },
        { "ArrowDown", XK_Down },
        { "ArrowLeft", XK_Left },
        { "ArrowRight", XK_Right },
        { "Minus", XK_minus },
        { "Equal", XK_equal },
        { "BracketLeft", XK_bracketleft },
        { "BracketRight", XK_bracketright },
        { "Backslash", XK_backslash },
        { "Semicolon", XK_semicolon },
        { "Quote", XK_apostrophe },
        { "Backquote", XK_grave },
        { "Comma", XK_comma },
        { "Period", XK_period },
        { "Slash", XK_slash },
        { "IntlBackslash", XK_less },
        { "NumpadAdd", XK_KP_Add },
        { "NumpadSubtract", XK_KP_Subtract },
        { "NumpadMultiply", XK_KP_Multiply },
        { "NumpadDivide", XK_KP_Divide },
        { "NumpadDecimal", XK_KP_Decimal },
        { "NumpadEnter", XK_KP_Enter },
        { "PrintScreen", XK_Print },
        { "ScrollLock", XK_Scroll_Lock },
        { "Pause", XK_Pause },
        { "CapsLock", XK_Caps_Lock },
        { "NumLock", XK_Num_Lock },
        { "ContextMenu", XK_Menu },
        { "AudioVolumeUp", XF86XK_AudioRaiseVolume },
        { "AudioVolumeDown", XF86XK_AudioLowerVolume },
        { "AudioVolumeMute", XF86XK_AudioMute },
        { "MediaPlayPause", XF86XK_AudioPlay },
        { "MediaTrackNext", XF86XK_AudioNext },
        { "MediaTrackPrevious", XF86XK_AudioPrev },
        { "MediaStop", XF86XK_AudioStop },
    } };
    for (auto const& entry : table) {
        if (code == entry.code)
            return entry.keysym;
    }
    return std::nullopt;
}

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

bool key_is_down(Display* display, KeyCode keycode)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// A connection of one release watcher's own that hears every key release on
// the desktop through XInput2's raw events, which reach the root window even
// while a client grabs the keyboard. The raw events only say that some device
// let go of the key; the key map tells whether it is up for the desktop.
class ReleaseListener {
public:
    explicit ReleaseListener(KeyCode keycode)
        : m_display(XOpenDisplay(nullptr))
        , m_keycode(keycode)
    {
        if (!m_display)
            return;
        int first_event = 0;
        int first_error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(m_display.get(), "XInputExtension", &m_opcode, &first_event, &first_error)
            || XIQueryVersion(m_display.get(), &major, &minor) != Success) {
            m_opcode = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof bits), bits };
        XISelectEvents(m_display.get(), DefaultRootWindow(m_display.get()), &mask, 1);
        // Once the selection is in place no release can slip by unheard: the
        // first look at the key map comes after it.
        XSync(m_display.get(), False);
    }

    bool usable() const { return static_cast<bool>(m_display); }

    bool key_is_down()
    {
        bool down = platform::key_is_down(m_display.get(), m_keycode);
        // A release that came before the key map's reply is in the queue now.
        (void)released_key_in_queue();
        return down;
    }

    // The server time of the last release of the key heard so far; 0 for none.
    Time last_release() const { return m_last_release; }

    // Returns after the timeout, or sooner when the watched key was let go by
    // some device.
    void wait(std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (released_key_in_queue())
                return;
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            pollfd descriptor { ConnectionNumber(m_display.get()), POLLIN, 0 };
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                return;
        }
    }

private:
    bool released_key_in_queue()
    {
        bool released = false;
        while (XPending(m_display.get()) > 0) {
            XEvent event;
            XNextEvent(m_display.get(), &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_opcode
                || !XGetEventData(m_display.get(), cookie))
                continue;
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            if (cookie->evtype == XI_RawKeyRelease && raw->detail == m_keycode) {
                released = true;
                m_last_release = raw->time;
            }
            XFreeEventData(m_display.get(), cookie);
        }
        return released;
    }

    DisplayPtr m_display;
    KeyCode m_keycode;
    int m_opcode = -1;
    Time m_last_release = 0;
};

class X11HotKeys;

// Every live instance, for the pauses of their grabs.
struct Instances {
    std::mutex mutex;
    std::vector<X11HotKeys*> list;
};

Instances& instances()
{
    static auto* all = new Instances();
    return *all;
}

class X11HotKeys final : public HotKeys {
public:
    X11HotKeys(DisplayPtr display, DisplayPtr poll_display)
        : m_display(std::move(display))
        , m_poll_display(std::move(poll_display))
        , m_root(DefaultRootWindow(m_display.get()))
        , m_num_lock(num_lock_mask(m_display.get()))
    {
        // Without this the server sends a release before every auto-repeated
        // press, which would look like the key being let go.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_display.get(), True, &supported);
        XFlush(m_display.get());
        m_source = g_unix_fd_add(ConnectionNumber(m_display.get()), G_IO_IN, &X11HotKeys::on_readable, this);
        std::lock_guard guard(instances().mutex);
        instances().list.push_back(this);
    }

    ~X11HotKeys() override
    {
        {
            std::lock_guard guard(instances().mutex);
            std::erase(instances().list, this);
        }
        if (m_source)
            g_source_remove(m_source);
        if (m_idle)
            g_source_remove(m_idle);
        m_closing.store(true);
        std::list<Entry> entries;
        {
            std::lock_guard guard(m_registry);
            entries.swap(m_entries);
        }
        for (auto& entry : entries) {
            if (entry.watcher.joinable())
                entry.watcher.join();
        }
        for (auto& entry : m_retired) {
            if (entry.watcher.joinable())
                entry.watcher.join();
        }
    }

    void set_handler(Handler handler) override
    {
        std::lock_guard guard(m_registry);
        m_handler = std::move(handler);
    }

    bool has_handler() override
    {
        std::lock_guard guard(m_registry);
        return static_cast<bool>(m_handler);
    }

    Result<void> unregister_all() override
    {
        std::lock_guard guard(m_registry);
        X11ErrorTrap trap(m_display.get());
        for (auto& entry : m_entries)
            ungrab(entry.keycode, entry.x_modifiers);
        auto error = trap.sync();
        // A watcher still running keeps its entry alive until it has reported;
        // the others are done and can go.
        m_retired.splice(m_retired.end(), m_entries);
        m_retired.remove_if([](Entry& entry) {
            if (entry.watching.load())
                return false;
            if (entry.watcher.joinable())
                entry.watcher.join();
            return true;
        });
        if (error)
            return fail(*error);
        return {};
    }

    Result<void> register_chord(Chord const& chord) override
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

private:
    struct Entry {
        Chord chord;
        KeyCode keycode = 0;
        unsigned x_modifiers = 0;
        bool down = false; // held, as far as this client knows; under the registry lock
        Time released_at = 0; // server time of the last release reported, when known
        std::atomic<bool> watching { false }; // a release watcher is running
        std::thread watcher;
    };

public:
    // The keys that give the modifiers of the registered chords other than
    // Control, which the copy and paste keystrokes press themselves. Main
    // thread.
    std::vector<KeyCode> chord_modifier_keys()
    {
        unsigned mask = 0;
        {
            std::lock_guard guard(m_registry);
            for (auto const& entry : m_entries)
                mask |= entry.x_modifiers & ~ControlMask;
        }
        std::vector<KeyCode> keys;
        if (mask == 0)
            return keys;
        XModifierKeymap* map = XGetModifierMapping(m_display.get());
        if (!map)
            return keys;
        for (int modifier = 0; modifier < 8; ++modifier) {
            if (!(mask & (1u << modifier)))
                continue;
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (KeyCode key = map->modifiermap[modifier * map->max_keypermod + k])
                    keys.push_back(key);
            }
        }
        XFreeModifiermap(map);
        return keys;
    }

    bool any_key_down(std::vector<KeyCode> const& keys)
    {
        std::lock_guard guard(m_poll_mutex);
        char map[32] = {};
        XQueryKeymap(m_poll_display.get(), map);
        return std::any_of(keys.begin(), keys.end(), [&](KeyCode key) { return (map[key / 8] >> (key % 8)) & 1; });
    }

    // Lifts every grab of this client, the one a held chord's press or
    // auto-repeat activated included, until resume_grabs: key events then go
    // where they would without Oryn. Main thread.
    void pause_grabs()
    {
        std::lock_guard guard(m_registry);
        if (m_paused++ != 0)
            return;
        X11ErrorTrap trap(m_display.get());
        XUngrabKeyboard(m_display.get(), CurrentTime);
        for (auto& entry : m_entries)
            ungrab(entry.keycode, entry.x_modifiers);
        (void)trap.sync();
        schedule_drain();
    }

    void resume_grabs()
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

private:
    std::array<unsigned, 4> variants() const { return { 0u, LockMask, m_num_lock, LockMask | m_num_lock }; }

    void grab(KeyCode keycode, unsigned modifiers)
    {
        for (unsigned extra : variants())
            XGrabKey(m_display.get(), keycode, modifiers | extra, m_root, False, GrabModeAsync, GrabModeAsync);
    }

    void ungrab(KeyCode keycode, unsigned modifiers)
    {
        for (unsigned extra : variants())
            XUngrabKey(m_display.get(), keycode, modifiers | extra, m_root);
    }

    // Events that Xlib read into its queue while waiting for a reply do not
    // make the socket readable again, so they are drained from an idle call.
    void schedule_drain()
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

    static gboolean on_readable(int, GIOCondition, gpointer self)
    {
        static_cast<X11HotKeys*>(self)->drain();
        return G_SOURCE_CONTINUE;
    }

    void drain()
    {
        while (XPending(m_display.get()) > 0) {
            XEvent event;
            XNextEvent(m_display.get(), &event);
            if (event.type == KeyPress || event.type == KeyRelease)
                on_key(event.xkey);
        }
    }

    void on_key(XKeyEvent const& event)
    {
        unsigned state = event.state & ~(LockMask | m_num_lock) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        std::lock_guard guard(m_registry);
        for (auto& entry : m_entries) {
            if (entry.keycode != event.keycode)
                continue;
            if (event.type == KeyRelease) {
                entry.down = false;
                continue;
            }
            if (entry.x_modifiers != state)
                continue;
            // A press while the key is already down is an auto-repeat. So is
            // one that the server sent before the release that the watcher
            // has already reported, and that is only read now.
            bool stale = entry.released_at != 0 && static_cast<std::int32_t>(event.time - entry.released_at) <= 0;
            bool repeat = entry.down || entry.watching.load() || stale;
            entry.down = true;
            if (repeat)
                continue;
            deliver(entry.chord, ShortcutState::Pressed);
            start_watcher(entry);
        }
    }

    // Called with the registry lock held.
    void deliver(Chord const& chord, ShortcutState state)
    {
        if (!m_handler)
            return;
        try {
            m_handler(chord, state);
        } catch (...) {
            // The handler runs inside a main-loop callback or a thread entry.
        }
    }

    void start_watcher(Entry& entry)
    {
        if (entry.watcher.joinable())
            entry.watcher.join(); // the previous press's watcher has finished
        entry.watching.store(true);
        entry.watcher = std::thread([this, &entry] { watch_release(entry); });
    }

    bool polled_key_is_down(KeyCode keycode)
    {
        std::lock_guard guard(m_poll_mutex);
        return key_is_down(m_poll_display.get(), keycode);
    }

    void watch_release(Entry& entry)
    {
        // Only the main key is watched: the modifiers may be let go in any
        // order. A raw release event ends the wait at once; the key map is
        // read at least every 50 ms all the same, and alone when the server
        // has no XInput2.
        ReleaseListener listener(entry.keycode);
        while (!m_closing.load()) {
            if (listener.usable()) {
                if (!listener.key_is_down())
                    break;
                listener.wait(release_poll_interval);
            } else {
                std::this_thread::sleep_for(release_poll_interval);
                if (!polled_key_is_down(entry.keycode))
                    break;
            }
        }
        if (m_closing.load()) {
            entry.watching.store(false);
            return;
        }
        std::lock_guard guard(m_registry);
        // While the grabs were lifted the key's release went to the focused
        // window, so it may never reach the event stream here.
        entry.down = false;
        entry.released_at = listener.usable() ? listener.last_release() : 0;
        deliver(entry.chord, ShortcutState::Released);
        entry.watching.store(false);
    }

    DisplayPtr m_display;
    DisplayPtr m_poll_display;
    Window m_root;
    unsigned m_num_lock;
    guint m_source = 0;
    guint m_idle = 0;
    std::atomic<bool> m_closing { false };

    // The registry lock: held while the handler is called, for presses and
    // releases alike, so a release is handled only after its press returned.
    std::mutex m_registry;
    Handler m_handler;
    std::list<Entry> m_entries;
    int m_paused = 0; // open pauses of the grabs
    std::list<Entry> m_retired;

    std::mutex m_poll_mutex;
};

}

namespace {

// Set while a pause waits for the modifiers, so that a pause made by work that
// the waiting main loop runs meanwhile does not wait a second time.
bool g_waiting_for_modifiers = false;

// A chord's Shift, Alt or Super still held would turn Ctrl+C into, say,
// Ctrl+Shift+C, which applications read as another command. With the chord
// stopping a recording at its press, the user usually still holds them when
// the copy goes out: the keystrokes wait until they are up, for a bounded time.
// The main loop goes on meanwhile, so windows keep drawing and events keep
// flowing.
void wait_for_chord_modifiers()
{
    if (g_waiting_for_modifiers)
        return;
    std::vector<std::pair<X11HotKeys*, std::vector<KeyCode>>> held;
    {
        std::lock_guard guard(instances().mutex);
        for (X11HotKeys* hot_keys : instances().list) {
            auto keys = hot_keys->chord_modifier_keys();
            if (!keys.empty() && hot_keys->any_key_down(keys))
                held.emplace_back(hot_keys, std::move(keys));
        }
    }
    if (held.empty())
        return;
    g_waiting_for_modifiers = true;
    auto deadline = std::chrono::steady_clock::now() + modifier_wait_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(instances().mutex);
            std::erase_if(held, [](auto const& item) {
                auto const& list = instances().list;
                return std::find(list.begin(), list.end(), item.first) == list.end()
                    || !item.first->any_key_down(item.second);
            });
        }
        if (held.empty())
            break;
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(modifier_poll_interval);
    }
    g_waiting_for_modifiers = false;
}

}

ChordGrabPause::ChordGrabPause()
{
    wait_for_chord_modifiers();
    std::lock_guard guard(instances().mutex);
    for (X11HotKeys* hot_keys : instances().list)
        hot_keys->pause_grabs();
}

ChordGrabPause::~ChordGrabPause()
{
    std::lock_guard guard(instances().mutex);
    for (X11HotKeys* hot_keys : instances().list)
        hot_keys->resume_grabs();
}

Result<std::unique_ptr<HotKeys>> make_x11_hot_keys()
{
    XInitThreads();
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return fail("cannot open the X display");
    DisplayPtr poll_display(XOpenDisplay(nullptr));
    if (!poll_display)
        return fail("cannot open the X display");
    return std::unique_ptr<HotKeys>(new X11HotKeys(std::move(display), std::move(poll_display)));
}

}
