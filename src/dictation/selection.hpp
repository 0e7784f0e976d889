#pragma once

#include "core/channel.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// What stands on the clipboard while a capture waits for the copy: if it is
// still there afterwards, the application copied nothing.
inline constexpr std::string_view selection_marker = "\u2063oryn\u2063";

struct KeystrokeTimings {
    std::chrono::milliseconds main_thread_wait { 2000 };
    std::chrono::milliseconds after_copy { 180 };
    std::chrono::milliseconds before_paste { 60 };
};

// Blocking jobs for the blocking pool: they hand the key chord to the main
// thread and wait a bounded time for its answer.
std::optional<std::string> capture_selection(App& app, KeystrokeTimings const& timings = {});
bool paste_keystroke(App& app, KeystrokeTimings const& timings = {});

// On the main thread: Control down, click the character's key, Control up;
// replies whether all three steps went through.
void send_ctrl_chord(App& app, OneShot<bool>::Sender reply, char32_t character);

}
