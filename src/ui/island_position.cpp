/*
 * Places the island window at the top centre of the primary monitor and lets the mouse pass
 * through it.
 */
#include "ui/island_position.hpp"

#include "app/app.hpp"
#include "platform/names.hpp"

namespace oryn {

namespace {
constexpr char const* island_label = names::island_window;
}

LogicalPoint island_position(platform::MonitorGeometry const& monitor)
{
    double scale = monitor.scale;
    // With width 2880, x 0 and scale 2, this gives x = (1440 − 460) × 0.5 = 490 logical pixels.
    return LogicalPoint {
        .x = (monitor.width / scale - island_width) * island_centring + monitor.x / scale,
        .y = monitor.y / scale,
    };
}

void place_island(App& app)
{
    auto* shell = app.platform.shell;
    if (!shell || !shell->window_exists(island_label))
        return;
    // With no monitor or a zero scale the move is skipped, but mouse pass-through is still set.
    if (auto monitor = shell->primary_monitor(); monitor && monitor->scale > 0) {
        auto position = island_position(*monitor);
        (void)shell->move_window(island_label, position.x, position.y);
    }
    (void)shell->set_ignore_mouse(island_label);
}

}
