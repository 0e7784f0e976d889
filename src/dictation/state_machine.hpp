#pragma once

#include "dictation/recorder.hpp"
#include "dictation/trigger_keys.hpp"
#include "platform/hot_keys.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// The handler of the global shortcut facility: a press starts (or, in mode
// "toggle", stops) a recording, a release stops it in every other mode.
void on_shortcut(App& app, platform::Chord const& shortcut, platform::ShortcutState state);
// Gives the facility on_shortcut as its handler; done once at start-up.
void connect_shortcut_handler(App& app);

// A solo-key event on the main thread: 0 press, 1 release, anything else cancel.
void on_hook_event(App& app, SoloEvent event);

void on_press(App& app);
void on_release(App& app);
// Finishes the recording, if one runs, and throws it away.
void cancel_dictation(App& app);

// Main thread only. Blocks until the recorder thread says whether the
// microphone opened.
void start_dictation(App& app);
// On the thread of the stopping event.
void stop_dictation(App& app);

// The front window's title as a recording remembers it: none when empty,
// otherwise at most its first 255 UTF-16 code units, ill-formed parts
// replaced by U+FFFD.
std::optional<std::string> recorded_window_title(std::optional<std::string> const& raw);
std::optional<std::string> foreground_window_title(App& app);

}
