#include "command_fixture.hpp"
#include "ui/island_position.hpp"

#include <gtest/gtest.h>

namespace oryn::testing {
namespace {

struct MonitorCase {
    char const* label;
    platform::MonitorGeometry monitor;
    LogicalPoint expected;
};

class IslandPosition : public ::testing::TestWithParam<MonitorCase> { };

TEST_P(IslandPosition, IsTheTopCentreOfTheWholeMonitor)
{
    EXPECT_EQ(island_position(GetParam().monitor), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Monitors, IslandPosition,
    ::testing::Values(
        MonitorCase { "full_hd_150", { .scale = 1.5, .x = 0, .y = 0, .width = 1920, .height = 1080 }, { 410.0, 0.0 } },
        MonitorCase { "full_hd_100", { .scale = 1.0, .x = 0, .y = 0, .width = 1920, .height = 1080 }, { 730.0, 0.0 } },
        MonitorCase { "right_of_another", { .scale = 2.0, .x = 2560, .y = 0, .width = 3840, .height = 2160 },
            { (1920.0 - 460.0) * 0.5 + 1280.0, 0.0 } },
        MonitorCase { "below_another", { .scale = 1.0, .x = -1280, .y = 1024, .width = 1280, .height = 1024 },
            { -870.0, 1024.0 } }),
    [](auto const& info) { return std::string(info.param.label); });

class PlaceIsland : public CommandFixture { };

TEST_F(PlaceIsland, MovesTheIslandThenLetsTheMouseThrough)
{
    shell.monitor = platform::MonitorGeometry { .scale = 1.0, .width = 1920, .height = 1080 };
    place_island(app);
    EXPECT_EQ(shell.operations(),
        (std::vector<std::string> {
            "move " + std::to_string(730.0) + "," + std::to_string(0.0) + " island", "ignore-mouse island" }));
}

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
