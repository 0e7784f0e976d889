#pragma once

#include "core/result.hpp"
#include "platform/hot_keys.hpp"
#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_release_listener.hpp"

#include <X11/Xlib.h>
#include <array>
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace oryn::platform {

// Key presses that the grabbing connection read besides the chords' own
// presses: auto-repeats of a held chord's key, and presses of keys that match
// no chord, which reach Oryn only while the grab of a held chord holds the
// whole keyboard, and so never reach the focused window.
struct ChordKeyCounts {
    std::size_t repeats = 0;
    std::size_t foreign = 0;
};

// Chords grabbed on the X root window. Presses are read from the connection's
// socket by the GLib main loop of the main thread. Releases are reported by
// the release listener's thread, which lives as long as the object and sleeps
// while no chord is held.
class X11HotKeys final : public HotKeys {
public:
    X11HotKeys(DisplayPtr display, std::unique_ptr<ReleaseListener> listener);
    ~X11HotKeys() override;

    void set_handler(Handler handler) override;
    bool has_handler() override;
    Result<void> unregister_all() override;
    Result<void> register_chord(Chord const& chord) override;

    // For tests: what the grabbing connection read so far.
    ChordKeyCounts key_counts();

    // For the grab pauses (x11_chord_grab_pause.hpp), which call these inside
    // their instances lock.

    // Lifts every grab of this client, the one a held chord's press or
    // auto-repeat activated included, until resume_grabs: key events then go
    // where they would without Oryn. Main thread.
    void pause_grabs();
    void resume_grabs();

private:
    struct Entry {
        Chord chord;
        KeyCode keycode = 0;
        unsigned x_modifiers = 0;
        bool down = false; // held, as far as this client knows; under the registry lock
        Time released_at = 0; // server time of the last release reported, when known
        bool watching = false; // the listener watches for its release; under the registry lock
    };

    std::array<unsigned, 4> variants() const;
    void grab(KeyCode keycode, unsigned modifiers);
    void ungrab(KeyCode keycode, unsigned modifiers);
    void schedule_drain();
    void drain();
    void on_key(XKeyEvent const& event);
    void deliver(Chord const& chord, ShortcutState state);
    void on_released(Entry& entry, Time released_at);

    DisplayPtr m_display;
    Window m_root;
    unsigned m_num_lock;
    unsigned m_source = 0;
    unsigned m_idle = 0;
    std::atomic<bool> m_closing { false };

    // The registry lock: held while the handler is called, for presses and
    // releases alike, so a release is handled only after its press returned.
    // Taken inside the grab pauses' instances lock; inside it come the X error
    // trap's lock (grabs and their pauses), the release listener's watch lock
    // (a press) and whatever the handler takes (the dictation's locks, the
    // foreground window's lock and in it the error trap's).
    std::mutex m_registry;
    Handler m_handler;
    std::list<Entry> m_entries;
    int m_paused = 0; // open pauses of the grabs
    std::list<Entry> m_retired;
    ChordKeyCounts m_counts;

    // Last, so that it ends first: its thread calls into the object.
    std::unique_ptr<ReleaseListener> m_listener;
};

// The release listener speaks to the X server from another thread: the
// process must have called XInitThreads before its first connection.
Result<std::unique_ptr<X11HotKeys>> make_x11_hot_keys();

}
