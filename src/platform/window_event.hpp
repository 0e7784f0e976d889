#pragma once

#include "core/result.hpp"

#include <functional>
#include <string_view>

namespace oryn::platform {

// What happened to a window, as the window-event hook sees it.
struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed };

    Kind kind = Kind::CloseRequested;

    // Only a close request can be refused; the window then stays as it is
    // unless the hook changes it.
    void prevent_close() { m_close_prevented = kind == Kind::CloseRequested; }
    bool close_prevented() const { return m_close_prevented; }

private:
    bool m_close_prevented = false;
};

using WindowEventHook = std::function<void(std::string_view window_label, WindowEvent& event)>;

}
