#pragma once

#include "platform/window_event.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oryn::platform {

// A window that the shell creates at start, before the set-up hook runs. Sizes
// and positions are logical pixels.
struct WindowOptions {
    std::string label;
    std::string page; // path inside the asset table, without the leading slash
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<std::pair<int, int>> min_size;
    std::optional<std::pair<int, int>> position;
    bool centered = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool resizable = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool skip_taskbar = false;
    // For a transparent window: the CSS selector of the one element that is
    // drawn on a screen without a compositor, where the rest would show black.
    std::string shape_element;
    // What the window shows before its page has painted, as "#rrggbb": the
    // page's own background. Empty: the toolkit's default.
    std::string background;
};

// One page file built into the program: its request path ("/index.html"), its
// bytes as one brotli stream, the size they decompress to and the content type
// it is served with.
struct CompressedAsset {
    std::string_view path;
    std::span<std::uint8_t const> brotli;
    std::size_t size = 0;
    std::string_view content_type;
};

struct ShellConfig {
    std::string app_id; // also the single-instance name on the session bus
    std::string product_name;
    std::vector<WindowOptions> windows;
    std::vector<CompressedAsset> assets;
    // WebKit's developer tools, for scripts/run's development build only.
    bool developer_build = false;
};

// The hooks that the shell calls, all on the main thread.
struct ShellHooks {
    // Called once the loop runs and every configured window exists; an error
    // ends the program.
    std::function<Result<void>()> setup;
    // A later launch of the program handed over its arguments and working folder.
    std::function<void(std::vector<std::string> arguments, std::string working_dir)> second_instance;
    WindowEventHook window_event;
};

}
