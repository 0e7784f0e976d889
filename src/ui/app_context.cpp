/*
 * Describes the two windows the shell creates at start and packs them with the product identity
 * and the page-file table. make_app_context checks the identity first, then the table, and builds
 * the window list only when both pass.
 */
#include "ui/app_context.hpp"

#include "platform/names.hpp"
#include "ui/asset_table.hpp"

namespace oryn {

std::vector<platform::WindowOptions> configured_windows()
{
    std::vector<platform::WindowOptions> windows;
    // The main window starts hidden, centred at 760×640, and cannot shrink below 620×520.
    windows.push_back({
        .label = names::main_window,
        .page = "index.html",
        .title = "Oryn",
        .width = 760,
        .height = 640,
        .min_size = std::pair { 620, 520 },
        .position = std::nullopt,
        .centered = true,
        .visible = false,
        .focus = true,
        .decorations = true,
        .resizable = true,
        .shadow = true,
        .transparent = false,
        .always_on_top = false,
        .all_workspaces = false,
        .skip_taskbar = false,
        .background = "#0b0f14",
    });
    // The island is borderless, transparent, always on top, on every workspace and kept off the
    // taskbar. It starts at (0, 0), and its input shape follows the ".pill" element.
    windows.push_back({
        .label = names::island_window,
        .page = "island.html",
        .title = "Oryn",
        .width = 460,
        .height = 150,
        .min_size = std::nullopt,
        .position = std::pair { 0, 0 },
        .centered = false,
        .visible = true,
        .focus = false,
        .decorations = false,
        .resizable = false,
        .shadow = false,
        .transparent = true,
        .always_on_top = true,
        .all_workspaces = true,
        .skip_taskbar = true,
        .shape_element = ".pill",
        .background = "",
    });
    return windows;
}

Result<AppContext> make_app_context(Config identity, std::span<platform::CompressedAsset const> assets)
{
    // An empty identifier or product name fails before the asset table is looked at.
    if (identity.app_id.empty() || identity.product_name.empty())
        return fail("the build gives no application identifier or product name");
    if (auto checked = check_asset_table(assets); !checked)
        return std::unexpected(checked.error());
    // The span is a view, so the asset array must outlive the returned context.
    return AppContext { .identity = std::move(identity), .windows = configured_windows(), .assets = assets };
}

}
