#pragma once

#include "platform/shell.hpp"

namespace oryn {

struct App;

struct LogicalPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(LogicalPoint const&, LogicalPoint const&) = default;
};

// The island's width in logical pixels and how it is centred.
inline constexpr double island_width = 460.0;
inline constexpr double island_centring = 0.5;

// Top centre of the monitor's whole rectangle (not its work area, so a panel
// at the top does not push the island down), in logical pixels.
LogicalPoint island_position(platform::MonitorGeometry const& monitor);

// Moves the island to the top centre of the primary monitor when there is one,
// then makes it let the mouse through. Does nothing without an island window;
// window errors are ignored. Main thread.
void place_island(App& app);

}
