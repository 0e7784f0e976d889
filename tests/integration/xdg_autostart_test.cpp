/*
 * Checks the Linux autostart entry through its public calls: make_xdg_autostart gives an object
 * whose enable writes a .desktop file in the autostart folder, whose disable removes it and whose
 * is_enabled reports it, while xdg_autostart_entry renders the text and xdg_autostart_path picks
 * the place. The fixture points XDG_CONFIG_HOME and HOME into a fresh temporary folder, so every
 * file a test makes or looks for lies under root.
 */
#include "platform/linux/xdg_autostart.hpp"
#include "support/file_contents.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace oryn::platform {
namespace {

using testing::read_file;

// Puts the configuration and home folders inside a temporary folder.
class XdgAutostartTest : public ::testing::Test {
protected:
    // Declared before the two variables because their values are paths inside it, and members are
    // built in declaration order.
    testing::TempDir root { "oryn-autostart" };
    testing::ScopedEnv config_home { "XDG_CONFIG_HOME", (root / "config").string() };
    testing::ScopedEnv home { "HOME", (root / "home").string() };
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt)
{
    auto autostart = make_xdg_autostart({ .app_id = "app.oryn.test", .name = "Oryn", .executable = "/opt/oryn/oryn" });
    auto entry = root / "config" / "autostart" / "app.oryn.test.desktop";

    // The folder under root starts empty, so nothing is enabled yet.
    EXPECT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->enable().has_value());
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_EQ(read_file(entry),
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Oryn\nExec=\"/opt/oryn/oryn\"\nTerminal=false\n"
        "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(autostart->is_enabled(), true);
    // No leftover file with a .part suffix stays beside the entry after enable.
    EXPECT_FALSE(std::filesystem::exists(entry.string() + ".part"));

    // Enabling twice keeps one entry.
    ASSERT_TRUE(autostart->enable().has_value());
    // Counting the folder's files checks that the second enable left no extra or temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(autostart->is_enabled(), false);
    // Nothing to remove is no failure.
    EXPECT_TRUE(autostart->disable().has_value());
}

TEST_F(XdgAutostartTest, AnExecutablePathCannotAddArgumentsOrFieldCodes)
{
    XdgAutostartOptions options {
        .app_id = "app.oryn.test", .name = "Oryn\nExec=evil", .executable = "/home/a b/\"x\" $HOME `id` \\ 100%/oryn"
    };
    // Renders the text only, with no file written, so the escaping can be checked directly.
    auto text = xdg_autostart_entry(options);
    EXPECT_NE(
        text.find("Exec=\"/home/a b/\\\\\"x\\\\\" \\\\$HOME \\\\`id\\\\` \\\\\\\\ 100%%/oryn\"\n"), std::string::npos)
        << text;
    // One Exec line only, and the name stays on its own line.
    EXPECT_EQ(text.find("\nExec="), text.rfind("\nExec="));
    // The newline in the name came out as a space, so Exec=evil stays inside the Name value.
    EXPECT_NE(text.find("Name=Oryn Exec=evil\n"), std::string::npos);
}

TEST_F(XdgAutostartTest, WithoutXdgConfigHomeTheEntryGoesUnderHome)
{
    unsetenv("XDG_CONFIG_HOME");
    // With the variable unset, the path falls back to HOME/.config/autostart.
    EXPECT_EQ(xdg_autostart_path("app.oryn.test"), root / "home" / ".config" / "autostart" / "app.oryn.test.desktop");
    // A relative value does not count.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(xdg_autostart_path("app.oryn.test"), root / "home" / ".config" / "autostart" / "app.oryn.test.desktop");

    auto autostart = make_xdg_autostart({ .app_id = "app.oryn.test", .name = "Oryn", .executable = "/opt/oryn/oryn" });
    ASSERT_TRUE(autostart->enable().has_value());
    EXPECT_TRUE(std::filesystem::exists(root / "home" / ".config" / "autostart" / "app.oryn.test.desktop"));
}

TEST_F(XdgAutostartTest, AFolderThatCannotBeMadeIsAnError)
{
    // A regular file where the config folder should be makes creating config/autostart fail.
    std::ofstream(root / "config") << "a file where the folder should be";
    auto autostart = make_xdg_autostart({ .app_id = "app.oryn.test", .name = "Oryn", .executable = "/opt/oryn/oryn" });
    auto enabled = autostart->enable();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_NE(enabled.error().message.find("autostart"), std::string::npos);
}

TEST_F(XdgAutostartTest, TheRunningProgramIsTheDefaultExecutable)
{
    // An empty executable means the running program, here the test binary that /proc/self/exe
    // names.
    auto autostart = make_xdg_autostart({ .app_id = "app.oryn.test", .name = "Oryn", .executable = {} });
    ASSERT_TRUE(autostart->enable().has_value());
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_NE(read_file(root / "config" / "autostart" / "app.oryn.test.desktop").find("Exec=\"" + self.string() + "\""),
        std::string::npos);
}

}
}
