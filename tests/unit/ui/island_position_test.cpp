#include "command_fixture.hpp"
#include "ui/island_position.hpp"

#include <gtest/gtest.h>

namespace oryn::testing {
namespace {

struct MonitorCase {
    char const* label;
    platform::MonitorGeometry monitor;
    // Where the island's top left corner goes, in logical pixels.
    double x;
    double y;
};

class PlaceIsland : public CommandFixture { };
class PlaceIslandOn : public CommandFixture, public ::testing::WithParamInterface<MonitorCase> { };

// The island, 460 logical pixels wide, is centred at the top of the whole
// primary monitor (a panel's space included), wherever that monitor lies on
// the desktop and whatever its scale; then the mouse goes through it.
TEST_P(PlaceIslandOn, MovesTheIslandToTheTopCentreThenLetsTheMouseThrough)
{
    shell.monitor = GetParam().monitor;
    place_island(app);
    EXPECT_EQ(shell.operations(),
        (std::vector<std::string> {
            "move " + std::to_string(GetParam().x) + "," + std::to_string(GetParam().y) + " island",
            "ignore-mouse island" }));
}

INSTANTIATE_TEST_SUITE_P(Monitors, PlaceIslandOn,
    ::testing::Values(
        MonitorCase { "full_hd_150", { .scale = 1.5, .x = 0, .y = 0, .width = 1920, .height = 1080 }, 410.0, 0.0 },
        MonitorCase { "full_hd_100", { .scale = 1.0, .x = 0, .y = 0, .width = 1920, .height = 1080 }, 730.0, 0.0 },
        MonitorCase {
            "right_of_another", { .scale = 2.0, .x = 2560, .y = 0, .width = 3840, .height = 2160 }, 2010.0, 0.0 },
        MonitorCase {
            "below_another", { .scale = 1.0, .x = -1280, .y = 1024, .width = 1280, .height = 1024 }, -870.0, 1024.0 }),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(PlaceIsland, WithoutAMonitorTheIslandStaysButStillLetsTheMouseThrough)
{
    shell.monitor.reset();
    place_island(app);
    EXPECT_EQ(shell.operations(), std::vector<std::string> { "ignore-mouse island" });
}

TEST_F(PlaceIsland, WithoutAnIslandWindowNothingHappens)
{
    shell.windows = { "main" };
    shell.monitor = platform::MonitorGeometry { .scale = 1.0, .width = 1920, .height = 1080 };
    place_island(app);
    EXPECT_TRUE(shell.operations().empty());
}

}
}
