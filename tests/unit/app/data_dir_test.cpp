#include "app/data_dir.hpp"

#include "app/app.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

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

// The rights of a folder as the system reports them, permission bits only.
mode_t rights(std::filesystem::path const& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// Sets the process's file-creation mask for one test and puts the old one back.
struct Umask {
    explicit Umask(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~Umask() { ::umask(previous); }
    Umask(Umask const&) = delete;
    Umask& operator=(Umask const&) = delete;
    mode_t previous;
};

// The folder holds the dictated texts and the account's e-mail: only its owner
// may enter it, whatever the mask of the process. Folders made on the way to
// it, which the base-directory rules want private too, are made the same way.
TEST(DataFilePath, MakesTheFolderAndItsMissingParentsForTheOwnerOnly)
{
    oryn::testing::TempDir root { "oryn-data-dir" };
    Umask mask(022);
    App app;
    app.config.data_dir = root.path() / "share" / "app.id";
    auto path = data_file_path(app, "settings.json");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, app.config.data_dir / "settings.json");
    EXPECT_EQ(rights(app.config.data_dir), 0700u);
    EXPECT_EQ(rights(root.path() / "share"), 0700u);
}

// A folder made by an earlier version with the default rights is closed to
// others at the next use; a parent that was there already is not the
// program's own and keeps its rights.
TEST(DataFilePath, ClosesAnExistingFolderToOthers)
{
    oryn::testing::TempDir root { "oryn-data-dir" };
    Umask mask(022);
    auto parent = root.path() / "share";
    std::filesystem::create_directories(parent / "app.id");
    ::chmod(parent.c_str(), 0755);
    ::chmod((parent / "app.id").c_str(), 0775);
    App app;
    app.config.data_dir = parent / "app.id";
    ASSERT_TRUE(data_file_path(app, "history.json"));
    EXPECT_EQ(rights(app.config.data_dir), 0700u);
    EXPECT_EQ(rights(parent), 0755u);
}

TEST(DataFilePath, IsNoneWithoutAFolderOrWhenOneCannotBeMade)
{
    oryn::testing::TempDir root { "oryn-data-dir" };
    App app;
    EXPECT_FALSE(data_file_path(app, "settings.json"));
    std::filesystem::create_directories(root.path() / "blocked");
    {
        std::ofstream(root.path() / "blocked" / "file") << "x";
    }
    app.config.data_dir = root.path() / "blocked" / "file" / "app.id";
    EXPECT_FALSE(data_file_path(app, "settings.json"));
}

}
}
