/*
 * Maps file names to the content types they are served with, and checks a table of compressed page
 * files against the expected path list. content_type_for works on the path text alone.
 * check_asset_table walks the table once to record each path, then walks asset_paths to find any
 * path that never appeared.
 */
#include "ui/asset_table.hpp"
#include "ui/page_files.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <string>

namespace oryn {

std::string_view content_type_for(std::string_view path)
{
    // Only the last path segment is searched for a dot, so "v1.2/readme" has no extension and
    // "app.min.js" gives "js". Matching is case-sensitive, so "logo.PNG" falls through to
    // application/octet-stream.
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    auto const extension = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);

    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry types[] {
        { "html", "text/html; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" },
        { "mjs", "text/javascript; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    };
    for (auto const& entry : types) {
        if (entry.extension == extension)
            return entry.type;
    }
    return "application/octet-stream";
}

Result<void> check_asset_table(std::span<platform::CompressedAsset const> assets)
{
    std::set<std::string_view> seen;
    for (auto const& asset : assets) {
        // The duplicate test comes first, so a path that is both repeated and unknown is reported
        // as built in twice.
        if (!seen.insert(asset.path).second)
            return fail(fmt::format("the page file {} is built in twice", asset.path));
        if (std::ranges::find(asset_paths, asset.path) == asset_paths.end())
            return fail(fmt::format("unexpected page file {}", asset.path));
        if (asset.brotli.empty())
            return fail(fmt::format("the page file {} has no content", asset.path));
    }
    for (auto const path : asset_paths) {
        if (!seen.contains(path))
            return fail(fmt::format("the page file {} is missing", path));
    }
    return {};
}

}
