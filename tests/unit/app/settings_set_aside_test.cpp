// A settings file that breaks the reading rules gives the defaults, and its
// bytes are kept beside it before the first change of the settings replaces it.

#include "app/app.hpp"
#include "app/settings.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/fsuid.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oryn {
namespace {

class SettingsSetAside : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.config.data_dir = root / "data";
        std::filesystem::create_directories(app.config.data_dir);
    }

    std::filesystem::path file() const { return app.config.data_dir / "settings.json"; }

    void write_file(std::string const& bytes) const
    {
        std::ofstream out(file(), std::ios::binary);
        out << bytes;
    }

    std::vector<std::filesystem::path> set_aside_copies() const
    {
        std::vector<std::filesystem::path> copies;
        for (auto const& entry : std::filesystem::directory_iterator(app.config.data_dir))
            if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
                copies.push_back(entry.path());
        return copies;
    }

    // A change as a sign-in makes it.
    Settings sign_in_change()
    {
        return change_settings(app, [](Settings& settings) {
            settings.email = "lea@exemple.fr";
            settings.name = "Léa";
        });
    }

    testing::TempDir root { "oryn-settings-aside" };
    App app;
};

struct Damage {
    char const* label;
    std::string bytes;
};

void PrintTo(Damage const& damage, std::ostream* out) { *out << damage.label; }

class DamagedSettingsFile : public SettingsSetAside, public ::testing::WithParamInterface<Damage> { };

TEST_P(DamagedSettingsFile, IsKeptBesideTheFileBeforeTheNextWriteReplacesIt)
{
    write_file(GetParam().bytes);
    EXPECT_EQ(load_settings(app), default_settings());
    EXPECT_TRUE(set_aside_copies().empty()) << "reading alone sets nothing aside";

    Settings changed = sign_in_change();

    auto copies = set_aside_copies();
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(testing::read_file(copies[0]), GetParam().bytes);
    EXPECT_EQ(testing::read_file(file()), settings_file_text(changed));

    // The file is sound now: the next change sets nothing more aside.
    sign_in_change();
    EXPECT_EQ(set_aside_copies().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedSettingsFile,
    ::testing::Values(Damage { "cut_short", R"({"shortcut":"Solo:AltRight","mode":"tog)" },
        Damage { "byte_order_mark", "\xEF\xBB\xBF{\"mode\":\"toggle\"}" },
        Damage { "null_shortcut", R"({"shortcut":null,"sounds":false})" },
        Damage { "repeated_key", R"({"mode":"hold","mode":"toggle"})" },
        Damage { "text_after_the_record", R"({"mode":"toggle"} and more)" }, Damage { "not_a_record", "42" },
        Damage { "nul_bytes", std::string("\0\0\0\0", 4) }),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(SettingsSetAside, ASoundOrEmptyFileIsReplacedWithoutACopy)
{
    for (std::string bytes : { std::string(R"({"mode":"toggle","legacy":true})"), std::string() }) {
        write_file(bytes);
        Settings changed = sign_in_change();
        EXPECT_EQ(testing::read_file(file()), settings_file_text(changed)) << bytes;
        EXPECT_TRUE(set_aside_copies().empty()) << bytes;
    }
}

// Content that cannot be read cannot be kept either, so it is not replaced:
// the change holds in memory for the run.
TEST_F(SettingsSetAside, AFileThatCannotBeReadIsNeverReplaced)
{
    std::string const kept = R"({"mode":"toggle"})";
    write_file(kept);
    // The folder and a write-only file belong to another user, as whom the
    // change runs: it could replace the file, but cannot read it (EACCES).
    constexpr uid_t other_user = 65534;
    if (::getuid() == 0) {
        // The other user must be able to reach the folder for the check to mean anything.
        for (auto const& folder : { root.path(), app.config.data_dir })
            std::filesystem::permissions(
                folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        ASSERT_EQ(::chown(app.config.data_dir.c_str(), other_user, other_user), 0);
        ASSERT_EQ(::chown(file().c_str(), other_user, other_user), 0);
    }
    std::filesystem::permissions(file(), std::filesystem::perms::owner_write);
    Settings changed;
    std::thread as_other_user([&] {
        // The file-system identity is per thread on Linux, and giving up uid 0
        // drops the capabilities that would bypass the permission bits.
        if (::getuid() == 0) {
            ::setfsgid(other_user);
            ::setfsuid(other_user);
        }
        changed = sign_in_change();
    });
    as_other_user.join();
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(app.shared.settings.copy(), changed);
    EXPECT_EQ(changed.email, "lea@exemple.fr");
    EXPECT_EQ(testing::read_file(file()), kept);
    EXPECT_TRUE(set_aside_copies().empty());
}

}
}
