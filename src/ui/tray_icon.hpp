#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace oryn {

// The tray icon as PNG bytes, drawn at build time (tray_icon_png.py).
std::span<std::uint8_t const> tray_icon_png();

// The same ring as a symbolic SVG image (one black path), for desktops that
// recolour symbolic icons to the panel's text colour.
std::string_view tray_icon_svg();

}
