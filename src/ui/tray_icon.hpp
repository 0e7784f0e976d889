#pragma once

#include <cstdint>
#include <span>

namespace oryn {

// The tray icon as PNG bytes, drawn at build time (tray_icon_png.py).
std::span<std::uint8_t const> tray_icon_png();

}
