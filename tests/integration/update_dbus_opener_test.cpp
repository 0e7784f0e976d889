// The desktop opener with a D-Bus-activated installer, the usual kind on a
// desktop: GIO hands the file over with a D-Bus call. The process ends right
// after a hand-off, so the call must have reached the installer by then.
#include "platform/linux/gio_opener.hpp"
#include "support/eventually.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace oryn;
using oryn::testing::read_file;

namespace {

constexpr char const* installer_name = "app.oryn.TestInstaller";

std::size_t line_count(std::string const& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}

TEST(GioOpenerOverDBus, EveryHandOffReachesTheInstallerBeforeTheProcessEnds)
{
    oryn::testing::TempDir work { "oryn-dbus-opener" };
    auto data = work / "data";
    auto config = work / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    // Exec fails on purpose: only the D-Bus hand-off can succeed.
    std::ofstream(data / "applications" / (std::string(installer_name) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Oryn test installer\nExec=/bin/false %U\n"
           "DBusActivatable=true\nMimeType=application/vnd.debian.binary-package;\nNoDisplay=true\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\napplication/vnd.debian.binary-package=" << installer_name << ".desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    auto log = work / "opened.log";
    auto ready = work / "ready";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, ready.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string python = "/usr/bin/python3", script = ORYN_DBUS_INSTALLER, name = installer_name,
                log_path = log.string();
    char* argv[] = { python.data(), script.data(), name.data(), log_path.data(), nullptr };
    pid_t installer = 0;
    ASSERT_EQ(::posix_spawn(&installer, python.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(oryn::testing::eventually([&] { return read_file(ready).find("ready") != std::string::npos; }))
        << "the stand-in installer never owned its name";

    auto package = work / "oryn-test.deb";
    std::ofstream(package) << "!<arch>\n";
    // Each hand-off in a process of its own that ends the way the program
    // does after a successful one: at once, with nothing run at exit.
    constexpr int handoffs = 20;
    for (int i = 0; i < handoffs; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = platform::make_gio_opener()->open_file(package);
            if (!opened)
                std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            std::fflush(nullptr);
            std::_Exit(opened ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hand-off " << i << " failed";
    }

    // Calls still on their way would arrive in this time; none may be missing.
    (void)oryn::testing::eventually([&] { return line_count(read_file(log)) >= static_cast<std::size_t>(handoffs); });
    EXPECT_EQ(line_count(read_file(log)), static_cast<std::size_t>(handoffs));
    auto uri = "file://" + package.string() + "\n";
    EXPECT_EQ(read_file(log).substr(0, uri.size()), uri);

    ::kill(installer, SIGTERM);
    ::waitpid(installer, nullptr, 0);
}
