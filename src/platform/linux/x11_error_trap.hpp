#pragma once

#include <X11/Xlib.h>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace oryn::platform {

// Catches the X errors of one connection for the length of a scope instead of
// letting Xlib's default handler end the process. The handler is process-wide,
// so errors of other connections (the toolkit's, other threads') are passed on
// to whatever handler was installed before.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display)
        : m_lock(trap_mutex())
        , m_display(display)
    {
        XSync(display, False); // earlier requests' errors are not ours to catch
        state().error_code.store(0);
        state().display.store(display);
        m_previous = XSetErrorHandler(&X11ErrorTrap::handle);
        state().previous.store(m_previous);
    }
    ~X11ErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        state().display.store(nullptr);
    }
    X11ErrorTrap(X11ErrorTrap const&) = delete;
    X11ErrorTrap& operator=(X11ErrorTrap const&) = delete;

    // Waits for every request sent so far and returns the first error's text.
    std::optional<std::string> sync()
    {
        XSync(m_display, False);
        int code = state().error_code.exchange(0);
        if (code == 0)
            return std::nullopt;
        char text[256] = {};
        XGetErrorText(m_display, code, text, sizeof text);
        return std::string(text);
    }

private:
    struct State {
        std::atomic<Display*> display { nullptr };
        std::atomic<int> error_code { 0 };
        std::atomic<XErrorHandler> previous { nullptr };
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static std::mutex& trap_mutex()
    {
        static std::mutex m;
        return m;
    }
    static int handle(Display* display, XErrorEvent* event)
    {
        if (display == state().display.load()) {
            int expected = 0;
            state().error_code.compare_exchange_strong(expected, event->error_code);
            return 0;
        }
        if (auto previous = state().previous.load())
            return previous(display, event);
        return 0;
    }

    std::unique_lock<std::mutex> m_lock;
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

}
