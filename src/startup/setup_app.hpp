#pragma once

#include "core/result.hpp"

#include <cstdint>

namespace oryn {

struct App;

// The set-up hook: runs once on the main thread when the loop is ready and the
// configured windows exist. An error ends the program through the shell.
Result<void> setup_app(App& app);

// Hands one solo-key event from the hook thread to the main thread without
// waiting; dropped silently when the loop is gone.
void post_hook_event(App& app, std::uint8_t event);

}
