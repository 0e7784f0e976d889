/*
 * Exercises the command-level update entry points check_update, install_update and hand_off_update
 * against a fake HTTP route table and a fake file opener, both of which log what they receive.
 * Each test starts from the fixture's UpdateSource: running version 1.0.4, the test endpoint, the
 * test public key and pointers to both fakes. serve_release publishes a flat manifest naming one
 * package URL with its signature fixture, and serves the signed package at that URL, so tests only
 * vary the advertised version. Assertions then inspect http.requests and opener.opened to show
 * what was fetched and what was handed off.
 */
#include "fakes/fake_http_routes.hpp"
#include "fakes/fake_opener.hpp"
#include "update/manifest.hpp"
#include "update/update_commands.hpp"
#include "support/temp_dir.hpp"
#include "update_fixtures.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace oryn;
using oryn::testing::base64_fixture;
using oryn::testing::read_update_fixture;

namespace {

constexpr char const* endpoint = "https://updates.test/desktop/latest.json";
constexpr char const* package_url = "https://updates.test/oryn_1.0.5_amd64.deb";

class UpdateCommands : public ::testing::Test {
protected:
    // Tests change this source in place; its pointers refer to the fakes below, which live exactly
    // as long as the fixture.
    void SetUp() override
    {
        source.current_version = "1.0.4";
        source.endpoint = endpoint;
        source.public_key = base64_fixture("test-key.pub");
        source.http = &http;
        source.opener = &opener;
    }

    // The signature fixture signs tiny.deb whatever version is advertised, so any download
    // verifies and yields the fixture's package bytes.
    void serve_release(std::string const& version)
    {
        http.serve(endpoint, 200,
            R"({"version":")" + version + R"(","url":")" + package_url + R"(","signature":")"
                + base64_fixture("tiny.deb.minisig") + R"("})");
        http.serve(package_url, 200, read_update_fixture("tiny.deb"));
    }

    update::UpdateSource source;
    fakes::FakeHttpRoutes http;
    fakes::FakeOpener opener;
};

}

TEST_F(UpdateCommands, CheckRepliesWithTheNewVersionOrNone)
{
    serve_release("1.0.5");
    // check_update yields an optional version: the newer version text when one is offered, nullopt
    // otherwise.
    auto found = check_update(source);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, std::optional<std::string>("1.0.5"));

    // Same version as the running 1.0.4, so nothing is reported.
    serve_release("1.0.4");
    auto current = check_update(source);
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, std::nullopt);
    // Checking never downloads.
    for (auto const& request : http.requests)
        EXPECT_EQ(request.url, endpoint);
}

TEST_F(UpdateCommands, CheckFailsWithTheUpdaterText)
{
    // A 404 carries no manifest; the error is the updater's fixed no-release text, not the status.
    http.serve(endpoint, 404, "");
    auto result = check_update(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, update::no_release_json_text);
}

TEST_F(UpdateCommands, ConfigurationProblemsAreReportedNotThrown)
{
    // An empty endpoint and a null transport must come back as failed results; install fails
    // before any hand-off, so the opener stays untouched.
    source.endpoint.clear();
    EXPECT_FALSE(check_update(source));
    EXPECT_FALSE(install_update(source));
    source.endpoint = endpoint;
    source.http = nullptr;
    EXPECT_FALSE(check_update(source));
    EXPECT_TRUE(opener.opened.empty());
}

// A build without a verification key can still look for releases, but never
// installs one.
TEST_F(UpdateCommands, WithoutAKeyNothingIsInstalled)
{
    // With an empty key, check still works, but install stops at verification with the encoding
    // error below.
    source.public_key.clear();
    serve_release("1.0.5");
    auto found = check_update(source);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, std::optional<std::string>("1.0.5"));
    auto installed = install_update(source);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Invalid encoding in minisign data");
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdateCommands, InstallWithNothingNewerSucceedsAndDownloadsNothing)
{
    // Equal and older releases both count as nothing newer; the request log is cleared each round,
    // so exactly one request, the manifest, shows the package was never fetched.
    for (auto version : { "1.0.4", "1.0.3" }) {
        http.requests.clear();
        serve_release(version);
        auto result = install_update(source);
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(http.requests.size(), 1u);
        EXPECT_EQ(http.requests[0].url, endpoint);
    }
    // A 204 reply is also success with nothing to do.
    http.serve(endpoint, 204, "");
    EXPECT_TRUE(install_update(source));
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdateCommands, InstallFailsWithTheUpdaterTextAndKeepsRunning)
{
    serve_release("1.0.5");
    // Replaces the package with a file the signature does not cover; install_update returns the
    // verification error instead of ending the process.
    http.serve(package_url, 200, read_update_fixture("payload.txt"));
    auto result = install_update(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "The signature verification failed");
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdateCommands, HandOffUpdateHandsTheVerifiedPackageOff)
{
    serve_release("1.0.5");
    // Unlike install_update, hand_off_update returns: success holds an optional path, set here
    // because 1.0.5 is newer, naming the file the opener received.
    auto handed_off = update::hand_off_update(source);
    ASSERT_TRUE(handed_off) << handed_off.error().message;
    ASSERT_TRUE(*handed_off);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].file, **handed_off);
    EXPECT_EQ(opener.opened[0].bytes, read_update_fixture("tiny.deb"));
    // The hand-off leaves the package and its folder behind, so the test removes the folder
    // itself.
    std::filesystem::remove_all((*handed_off)->parent_path());
}

// The process ends with exit code 0 right after a successful hand-off: no
// return, so no reply can follow. The package it handed off stays behind for
// the installer.
TEST_F(UpdateCommands, SuccessfulInstallEndsTheProcessWithCodeZero)
{
    oryn::testing::TempDir temp_root { "oryn-install-test" };
    serve_release("1.0.5");
    // EXPECT_EXIT runs the block in a child process; TMPDIR there puts the package under
    // temp_root, and exit code 3 marks a return from install_update.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", temp_root.path().c_str(), 1);
            auto result = install_update(source);
            // Reaching this line is the fault being tested for.
            std::fprintf(stderr, "install_update returned (%s)\n", result ? "ok" : result.error().message.c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // Back in the parent, exactly one regular file, a .deb holding the fixture bytes, must remain
    // anywhere under temp_root.
    std::vector<std::filesystem::path> packages;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(temp_root)) {
        if (entry.is_regular_file())
            packages.push_back(entry.path());
    }
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].extension(), ".deb");
    EXPECT_EQ(oryn::testing::read_file(packages[0]), read_update_fixture("tiny.deb"));
}
