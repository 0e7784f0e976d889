#pragma once

#include "core/clock.hpp"
#include "platform/clipboard.hpp"

#include <chrono>
#include <memory>

namespace oryn::platform {

// The CLIPBOARD and PRIMARY selections through GTK, which is used on the main
// thread only. A call from another thread is handed to the main loop and
// waited for at most `timeout` of `clock` (which outlives the clipboard)
// without an answer; a save, which fetches one format after the other, counts
// that bound from the latest answer. The main loop asks the selection's owner
// asynchronously and goes on with its other work meanwhile: it is never run
// inside itself, so an owner that does not answer stalls only the waiting
// thread. For the same reason a read or a save called on the main thread
// itself fails at once; writes and restores take the selection without
// waiting, and run in place there. The process keeps owning a selection it
// took, and so keeps serving it, after the call returns; when the application
// shuts down, what it holds on the clipboard is handed to the desktop's
// clipboard manager if one runs. Create it on the main thread.
std::unique_ptr<Clipboard> make_gtk_clipboard(
    Clock& clock, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}
