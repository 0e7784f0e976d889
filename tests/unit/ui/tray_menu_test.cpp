/*
 * Tests the tray that build_tray hands to the platform, and what each menu choice does. A build
 * passes an id, a tooltip, both icons and a five-row menu to the fake tray, and a refusal or a
 * missing tray comes back as an error. Each test that calls choose builds the tray first. The
 * choice is then checked on the shell fake: quit exits, history and settings set the pending tab
 * and send an open-tab event, and open makes one web window. Any other id changes nothing.
 */
#include "command_fixture.hpp"
#include "ui/tray_icon.hpp"
#include "ui/tray_menu.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oryn::testing {
namespace {

using Kind = platform::TrayMenuItem::Kind;

class Tray : public CommandFixture { };

TEST_F(Tray, IsBuiltWithItsIdTooltipIconAndMenu)
{
    ASSERT_TRUE(build_tray(app).has_value());
    ASSERT_TRUE(tray.built.has_value());
    EXPECT_EQ(tray.built->id, "tray");
    EXPECT_EQ(tray.built->tooltip, "Oryn");
    EXPECT_TRUE(tray.built->menu_on_left_click);
    // The pointers are compared, not the contents, so the tray must be given the very buffers that
    // tray_icon_png and tray_icon_svg return.
    EXPECT_EQ(tray.built->icon_png.data(), tray_icon_png().data());
    EXPECT_EQ(tray.built->icon_svg.data(), tray_icon_svg().data());

    std::vector<std::string> rows;
    for (auto const& item : tray.built->menu)
        rows.push_back(item.kind == Kind::Separator ? "—" : item.id + "=" + item.text);
    EXPECT_EQ(rows,
        (std::vector<std::string> {
            "open=Ouvrir Oryn", "history=Historique", "settings=Réglages", "—", "quit=Quitter Oryn" }));
}

TEST_F(Tray, AFailureToBuildIsReturned)
{
    tray.refuse_with = "no session bus";
    auto built = build_tray(app);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message, "no session bus");

    // With no tray service at all, the build also reports a failure.
    app.platform.tray = nullptr;
    EXPECT_FALSE(build_tray(app).has_value());
}

TEST_F(Tray, QuitEndsTheProgramWithCodeZero)
{
    ASSERT_TRUE(build_tray(app).has_value());
    tray.choose("quit");
    EXPECT_EQ(shell.exit_codes, std::vector<int> { 0 });
}

TEST_F(Tray, HistoryAndSettingsShowTheMainWindowOnTheirTab)
{
    ASSERT_TRUE(build_tray(app).has_value());
    tray.choose("history");
    EXPECT_EQ(app.shared.pending_tab.copy(), "history");
    EXPECT_EQ(shell.payloads("open-tab"), std::vector<std::string> { R"("history")" });
    auto operations = shell.operations();
    // The main window must be shown, but its place among the other operations is not fixed.
    EXPECT_NE(std::find(operations.begin(), operations.end(), "show main"), operations.end());

    tray.choose("settings");
    EXPECT_EQ(app.shared.pending_tab.copy(), "settings");
    // Payloads add up across choices, so the second choice adds "settings" after "history".
    EXPECT_EQ(shell.payloads("open-tab"), (std::vector<std::string> { R"("history")", R"("settings")" }));
}

TEST_F(Tray, OpenTwiceGivesOneWebWindowBroughtForward)
{
    ASSERT_TRUE(build_tray(app).has_value());
    tray.choose("open");
    tray.choose("open");
    EXPECT_EQ(shell.web_windows.size(), 1u);
    // The first open creates the window. The second finds it and only shows and focuses it, so
    // "create web" is recorded once.
    EXPECT_EQ(shell.operations(), (std::vector<std::string> { "create web", "show web", "focus web" }));
}

TEST_F(Tray, OtherIdsDoNothing)
{
    ASSERT_TRUE(build_tray(app).has_value());
    // Ids are matched exactly: a change of case, a trailing space, an event name or the tray's own
    // id matches no item.
    for (std::string id : { "", "Quit", "quit ", "open-tab", "tray" })
        tray.choose(id);
    EXPECT_TRUE(shell.exit_codes.empty());
    EXPECT_TRUE(shell.operations().empty());
    EXPECT_TRUE(shell.events().empty());
}

// Reads four bytes from at, most significant first, so 00 00 00 2C gives 44. The caller keeps at +
// 3 inside the span.
std::uint32_t big_endian(std::span<std::uint8_t const> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8
        | bytes[at + 3];
}

TEST(TrayIcon, IsA44By44RgbaPng)
{
    auto png = tray_icon_png();
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk (length, type, 13 data bytes,
    // CRC), so every index read below is in range.
    ASSERT_GT(png.size(), 33u);
    std::vector<std::uint8_t> signature(png.begin(), png.begin() + 8);
    EXPECT_EQ(signature, (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // In the IHDR data the width sits at offset 16 and the height at 20, each as a 4-byte
    // big-endian number.
    EXPECT_EQ(big_endian(png, 16), 44u);
    EXPECT_EQ(big_endian(png, 20), 44u);
    EXPECT_EQ(png[24], 8); // bits per channel
    EXPECT_EQ(png[25], 6); // RGBA
    // IEND has no data, so its type is followed only by its 4-byte CRC and sits 8 bytes from the
    // end.
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}
}
