/*
 * Tests the built-in page table and the app context built from it. content_type_for picks a MIME
 * type from a path's last extension and adds a UTF-8 charset for text types. check_asset_table
 * requires exactly one entry with content for each path in asset_paths, and no others.
 * make_app_context needs a non-empty app id and a table that passes that check. The configured
 * windows must load pages from the table.
 */
#include "ui/app_context.hpp"
#include "ui/asset_table.hpp"
#include "ui/page_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace oryn {
namespace {

TEST(AssetTable, ContentTypesNameTheCharacterSetOfText)
{
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    Case const cases[] {
        { "/index.html", "text/html; charset=utf-8" },
        { "/assets/event-BPSJ-ewM.js", "text/javascript; charset=utf-8" },
        { "/assets/main-CLBK_Xzt.css", "text/css; charset=utf-8" },
        { "/fonts/Cormorant-Variable.ttf", "font/ttf" },
        { "/fonts/Satoshi-Variable.woff2", "font/woff2" },
        // Only the last extension counts, and a dot in a folder name is no extension.
        { "/assets/x.css.js", "text/javascript; charset=utf-8" },
        { "/v1.2/readme", "application/octet-stream" },
        { "/noext", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// Builds one entry per asset path, each pointing at the same single byte. The byte is static, so
// the spans stay valid after the function returns.
std::vector<platform::CompressedAsset> full_table()
{
    static std::uint8_t const byte = 0x0b;
    std::vector<platform::CompressedAsset> table;
    for (auto const path : asset_paths)
        table.push_back({ path, { &byte, 1 }, 0, content_type_for(path) });
    return table;
}

TEST(AssetTable, CompleteTableIsAccepted) { EXPECT_TRUE(check_asset_table(full_table())); }

// Each table breaks one rule, and the message names the path. Index 3 is the stylesheet, the first
// entry is the HTML page, and index 8 is the woff2 font.
TEST(AssetTable, IncompleteOrStrayEntriesAreRefused)
{
    static std::uint8_t const byte = 0x0b;
    auto missing = full_table();
    missing.erase(missing.begin() + 3);
    auto twice = full_table();
    twice.push_back(twice.front());
    auto stray = full_table();
    stray.push_back({ "/secret.txt", { &byte, 1 }, 1, "text/plain" });
    auto empty = full_table();
    // The entry stays in the table but its span is empty.
    empty[8].brotli = {};

    EXPECT_EQ(check_asset_table(missing).error().message, "the page file /assets/main-CLBK_Xzt.css is missing");
    EXPECT_EQ(check_asset_table(twice).error().message, "the page file /index.html is built in twice");
    EXPECT_EQ(check_asset_table(stray).error().message, "unexpected page file /secret.txt");
    EXPECT_EQ(check_asset_table(empty).error().message, "the page file /fonts/Satoshi-Variable.woff2 has no content");
}

TEST(AppContext, FailsWithoutIdentityOrPages)
{
    Config identity;
    identity.app_id = "app.oryn.desktop.dictate";
    auto const table = full_table();

    auto context = make_app_context(identity, table);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->identity.app_id, "app.oryn.desktop.dictate");
    EXPECT_EQ(context->assets.size(), asset_paths.size());

    Config nameless = identity;
    nameless.app_id.clear();
    EXPECT_FALSE(make_app_context(nameless, table));
    // Keeping only the first eight entries gives an incomplete table, since the full table has an
    // entry at index 8.
    EXPECT_FALSE(make_app_context(identity, std::span(table).first(8)));
}

// Each window's page, with "/" prepended, must be one of the asset paths.
TEST(AppContext, EveryConfiguredWindowLoadsAPageOfTheTable)
{
    auto const windows = configured_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (auto const& window : windows) {
        auto const path = "/" + window.page;
        EXPECT_NE(std::ranges::find(asset_paths, path), asset_paths.end()) << window.label;
    }
}

}
}
