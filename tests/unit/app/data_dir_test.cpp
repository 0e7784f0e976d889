#include "app/data_dir.hpp"

#include <gtest/gtest.h>

namespace oryn {
namespace {

TEST(UserDataDir, FollowsTheBaseDirectoryRules)
{
    struct Case {
        char const* xdg_data_home;
        char const* home;
        std::filesystem::path expected;
    };
    Case const cases[] {
        { "/data", "/home/u", "/data/app.id" },
        { nullptr, "/home/u", "/home/u/.local/share/app.id" },
        { "", "/home/u", "/home/u/.local/share/app.id" },
        // A relative value must be ignored, not resolved against the working folder.
        { "data", "/home/u", "/home/u/.local/share/app.id" },
        { nullptr, nullptr, {} },
        { nullptr, "", {} },
        { "relative", "also-relative", {} },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(user_data_dir("app.id", c.xdg_data_home, c.home), c.expected)
            << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

}
}
