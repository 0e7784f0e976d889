// The desktop opener through GIO: a Debian package goes to the default
// application registered for its type. A private XDG set-up names the test
// opener as that application, so nothing is installed.
#include "platform/linux/gio_opener.hpp"
#include "support/eventually.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace oryn;
using oryn::testing::read_file;

namespace {

// Fixture shared by the whole suite: the XDG set-up is built once, before the first test, because
// GIO reads these variables only at its first use in the process.
class GioOpenerTest : public ::testing::Test {
protected:
    // Writes a desktop entry that runs the test opener, and a mimeapps.list that makes that entry
    // the default for Debian packages. The environment must be set before any test calls into GIO,
    // or GIO keeps the user's real set-up.
    static void SetUpTestSuite()
    {
        // Kept in an optional so the folder is made when the suite starts and ended when it
        // finishes, rather than at static initialisation.
        work.emplace("oryn-gio-opener");
        auto data = *work / "data";
        auto config = *work / "config";
        std::filesystem::create_directories(data / "applications");
        std::filesystem::create_directories(config);
        // The %f field code hands the opener a local path, not a URI, which is why the log is
        // later compared with the plain path.
        std::ofstream(data / "applications" / "oryn-test-installer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Oryn test installer\nExec=" ORYN_UPDATE_TEST_OPENER
               " %f\nMimeType=application/vnd.debian.binary-package;\nNoDisplay=true\n";
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\napplication/vnd.debian.binary-package=oryn-test-installer.desktop\n";
        // GIO reads these once, at its first use in the process.
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("ORYN_TEST_OPENER_LOG", (*work / "opened.log").c_str(), 1);
    }
    static void TearDownTestSuite() { work.reset(); }

    // Both TEST_F tests share this one folder and its opened.log.
    static inline std::optional<oryn::testing::TempDir> work;
};

}

TEST_F(GioOpenerTest, DebianPackageGoesToTheDefaultInstaller)
{
    auto package = *work / "oryn-test.deb";
    // copy_file without options fails if the target exists; only this test writes that name.
    std::filesystem::copy_file(ORYN_UPDATE_TEST_PACKAGES "/oryn.deb", package);
    auto opener = platform::make_gio_opener();
    auto opened = opener->open_file(package);
    ASSERT_TRUE(opened) << opened.error().message;
    // The application is started, not waited for.
    auto log = *work / "opened.log";
    // Polls because open_file returns once the application is launched; the log stays empty until
    // the opener has run.
    EXPECT_TRUE(oryn::testing::eventually([&] { return !read_file(log).empty(); })) << "the opener ran the installer";
    // Exactly one line, the path as %f passed it.
    EXPECT_EQ(read_file(log), package.string() + "\n");
}

// A missing file is reported with the system's text for ENOENT.
TEST_F(GioOpenerTest, MissingFileIsTheSystemError)
{
    auto opener = platform::make_gio_opener();
    auto opened = opener->open_file(*work / "absent.deb");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("No such file or directory"), std::string::npos) << opened.error().message;
}

// The program opener turns a nonzero exit into "<program> exited with status N", and a program
// that cannot be started into the bare system error text. "/tmp" is only an existing path to hand
// over.
TEST(ProgramOpener, ExitStatusDecides)
{
    auto refused = platform::make_program_opener("/bin/false")->open_file("/tmp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "/bin/false exited with status 1");
    EXPECT_TRUE(platform::make_program_opener("/bin/true")->open_file("/tmp"));
    auto missing = platform::make_program_opener("/nonexistent/opener")->open_file("/tmp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}
