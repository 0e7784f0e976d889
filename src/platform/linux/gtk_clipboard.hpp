#pragma once

#include "core/clock.hpp"
#include "platform/clipboard.hpp"

#include <chrono>
#include <memory>

namespace oryn::platform {

// The CLIPBOARD selection through GTK. GTK is used on the main thread only: a
// call from another thread is handed to the main loop and waited for at most
// `timeout` of `clock`, which outlives the clipboard. The process keeps owning
// the selection, and so keeps serving the text, after the call returns; when
// the application shuts down, the text is handed to the desktop's clipboard
// manager if one runs. Create it on the main thread.
std::unique_ptr<Clipboard> make_gtk_clipboard(
    Clock& clock, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}
