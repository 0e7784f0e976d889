#pragma once

#include "platform/clipboard.hpp"

#include <chrono>
#include <memory>

namespace oryn::platform {

// The CLIPBOARD selection through GTK. GTK is used on the main thread only: a
// call from another thread is handed to the main loop and waited for at most
// `timeout`. The process keeps owning the selection, and so keeps serving the
// text, after the call returns; when the application shuts down, the text is
// handed to the desktop's clipboard manager if one runs. Create it on the main
// thread.
std::unique_ptr<Clipboard> make_gtk_clipboard(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}
