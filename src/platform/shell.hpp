#pragma once

#include "core/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oryn::platform {

// The primary monitor's whole rectangle in physical pixels and its scale factor.
struct MonitorGeometry {
    double scale = 1.0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WebWindowOptions {
    std::string label; // "web"
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// The desktop shell: the main loop, the windows by label and the page events.
// Window operations run on the main thread only; post() and emit() are callable
// from any thread and never block.
class Shell {
public:
    virtual ~Shell() = default;

    // Queues work for the main thread. False when the loop is gone.
    virtual bool post(std::function<void()> work) = 0;
    virtual bool is_main_thread() const = 0;

    // Sends an event with a JSON payload to the page of the window with this
    // label. Best effort: a missing window or page drops it.
    virtual void emit(std::string_view window_label, std::string_view event, std::string payload_json) = 0;

    virtual bool window_exists(std::string_view label) = 0;
    virtual Result<void> show_window(std::string_view label) = 0;
    virtual Result<void> unminimize_window(std::string_view label) = 0;
    virtual Result<void> focus_window(std::string_view label) = 0;
    virtual Result<void> hide_window(std::string_view label) = 0;
    // Moves the window's top-left corner, in logical pixels.
    virtual Result<void> move_window(std::string_view label, double x, double y) = 0;
    // Lets clicks and pointer movement pass through the window.
    virtual Result<void> set_ignore_mouse(std::string_view label) = 0;
    virtual std::optional<MonitorGeometry> primary_monitor() = 0;

    // Creates a window that shows a remote page with no access to the commands.
    virtual Result<void> create_web_window(WebWindowOptions const& options) = 0;

    // Sends what is queued for the display server now instead of at the loop's
    // next turn. Main thread.
    virtual void flush() { }

    // Ends the process through the event loop.
    virtual void exit(int code) = 0;
};

}
