#pragma once

#include "core/result.hpp"
#include "platform/linux/x11_display.hpp"

#include <X11/Xlib.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oryn::platform {

// Reports when watched keys go up, on a thread of its own that lives as long
// as the listener. Its X connection hears the key releases of the desktop
// through XInput2's raw events, which reach the root window even while a
// client grabs the keyboard; they are selected only while a key is watched.
// The raw events only say that some device let go of a key: the key map tells
// whether it is up for the desktop. It is read when a watched key is let go
// and at least every 50 ms while one is held (alone, on a server without
// XInput2). While no key is watched the thread sleeps without a wake-up.
//
// The connection is opened and closed by the thread that creates and destroys
// the listener, so that the process-wide record that libXi keeps of its
// connections is only changed there.
class ReleaseListener {
public:
    // Called on the listener's thread once the key is up, with the server
    // time of the last raw release of the key heard while it was watched, or
    // 0 when none was heard.
    using Released = std::function<void(Time released_at)>;

    static Result<std::unique_ptr<ReleaseListener>> create();

    // Stops the thread and waits for it: no report comes after this, and a
    // report under way has ended.
    ~ReleaseListener();
    ReleaseListener(ReleaseListener const&) = delete;
    ReleaseListener& operator=(ReleaseListener const&) = delete;

    // Watches the key until it is up, then calls released once. Any thread;
    // it never waits for the listener's thread.
    void watch(KeyCode keycode, Released released);

private:
    struct Watch {
        KeyCode keycode = 0;
        Released released;
        Time last_release = 0;
    };

    ReleaseListener(DisplayPtr display, int opcode, int wake_fd);
    void run();
    bool take_new_watches();
    void select_releases(bool on);
    bool read_events();
    void report_keys_up();
    void wait_for_release();

    DisplayPtr m_display;
    int m_opcode; // XInput's, or -1 without it
    int m_wake_fd; // an eventfd: new watches or the end

    // The watch lock: new watches and the end, handed to the thread.
    std::mutex m_mutex;
    std::vector<Watch> m_new;
    bool m_stopping = false;

    // The thread's own.
    std::vector<Watch> m_watches;
    bool m_selected = false;

    std::thread m_thread;
};

}
