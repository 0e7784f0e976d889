#pragma once

#include "platform/window_event.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oryn {

struct App;

// Brings the main window forward: shown, restored, focused. With a tab name the
// name is also left in pending_tab for a page that has not loaded yet, and sent
// to a loaded page as "open-tab". Does nothing without a main window. Main thread.
void show_main_window(App& app, std::optional<std::string> tab);

// The window-event hook: closing the main window only hides it; every other
// window and event keeps the shell's default handling. Main thread.
void on_window_event(App& app, std::string_view window_label, platform::WindowEvent& event);

// A second launch of the program: the main window comes forward, the launch's
// arguments and folder are not looked at. Main thread.
void on_second_instance(App& app, std::vector<std::string> const& arguments, std::string const& working_dir);

}
