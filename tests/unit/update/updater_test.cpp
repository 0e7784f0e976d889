/*
 * Drives the Updater directly: create validates a configuration, check fetches and reads the
 * release manifest, and download_and_install fetches, verifies, unpacks and hands off the package.
 * Tests build updaters with make, which wires in the fake HTTP routes, the fake opener and a
 * private temp_root. newer_release serves a 1.0.5 manifest plus a package, so a fresh updater's
 * check returns the Update to install. Assertions cover the recorded request settings, exact error
 * texts, file modes of the handed-off package, and that failures leave temp_root empty with
 * nothing opened.
 */
#include "fakes/fake_http_routes.hpp"
#include "fakes/fake_opener.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"
#include "update/updater.hpp"
#include "support/temp_dir.hpp"
#include "update_fixtures.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oryn;
using namespace oryn::update;
using oryn::testing::base64_fixture;
using oryn::testing::read_update_fixture;

namespace {

constexpr char const* endpoint = "https://updates.test/desktop/latest.json";
constexpr char const* package_url = "https://updates.test/pkg/oryn_1.0.5_amd64.deb";

// The only platform key is linux-x86_64-deb, the first fallback for the linux/x86_64/deb target
// that make configures, so the entry is found by exact key.
std::string manifest_for(std::string const& version, std::string const& signature_base64)
{
    return R"({"version":")" + version
        + R"(","notes":"n","pub_date":"2026-12-01T10:00:00Z","platforms":{)"
          R"("linux-x86_64-deb":{"url":")"
        + package_url + R"(","signature":")" + signature_base64 + R"("}}})";
}

class UpdaterTest : public ::testing::Test {
protected:
    // Each call makes a fresh Updater over the same fakes and temp_root, so state between steps
    // lives only in the routes and the Update value.
    Updater make(std::string current = "1.0.4")
    {
        auto updater = Updater::create({
            .endpoint = endpoint,
            .public_key = base64_fixture("test-key.pub"),
            .current_version = std::move(current),
            .target = { .os = "linux", .arch = "x86_64", .installer = "deb" },
            .http = &http,
            .opener = &opener,
            .temp_root = temp_root,
        });
        EXPECT_TRUE(updater) << updater.error().message;
        return std::move(*updater);
    }

    // A newer release whose package is `package` signed by `signature_fixture`.
    Update newer_release(std::string package, std::string const& signature_fixture)
    {
        http.serve(endpoint, 200, manifest_for("1.0.5", base64_fixture(signature_fixture)));
        http.serve(package_url, 200, std::move(package));
        // A separate updater does the check; if it fails or finds nothing, the failure is recorded
        // and a default Update is returned so the test still reaches its own assertions.
        auto update = make().check();
        EXPECT_TRUE(update && *update);
        return update && *update ? **update : Update {};
    }

    // Failed installs must remove anything they wrote, leaving this folder empty.
    bool temp_root_is_empty() const { return std::filesystem::is_empty(temp_root); }

    fakes::FakeHttpRoutes http;
    fakes::FakeOpener opener;
    oryn::testing::TempDir temp_root { "oryn-updater-test" };
};

}

TEST_F(UpdaterTest, CheckAsksForJsonWithTheSystemTrustAndBoundsButNoTotalTimeLimit)
{
    http.serve(endpoint, 204, "");
    auto update = make().check();
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_FALSE(*update);
    ASSERT_EQ(http.requests.size(), 1u);
    auto const& request = http.requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, endpoint);
    EXPECT_EQ(request.headers, (platform::HeaderList { { "Accept", "application/json" } }));
    EXPECT_EQ(request.trust, platform::Trust::System);
    // A zero total timeout lets a transfer run as long as it keeps moving, bounded only by the
    // connect and stall limits below.
    EXPECT_EQ(request.timeout.count(), 0);
    // Neither a dead connection nor a stalled transfer may hold a worker forever.
    EXPECT_EQ(request.connect_timeout, default_connect_timeout);
    EXPECT_GT(request.connect_timeout.count(), 0);
    EXPECT_EQ(request.stall_timeout, default_stall_timeout);
    EXPECT_GT(request.stall_timeout.count(), 0);
    EXPECT_EQ(request.max_body, default_max_manifest_bytes);
    // It carries no credential, so a redirect may take it to another (HTTPS) origin.
    EXPECT_EQ(request.redirects, platform::RedirectScope::AnyOrigin);
}

TEST_F(UpdaterTest, DownloadHasTheSameBoundsAndThePackageLimit)
{
    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    // The install must succeed so that the last recorded request is the package download.
    ASSERT_TRUE(make().download_and_install(update));
    auto const& download = http.requests.back();
    EXPECT_EQ(download.url, package_url);
    EXPECT_EQ(download.timeout.count(), 0);
    EXPECT_EQ(download.connect_timeout, default_connect_timeout);
    EXPECT_EQ(download.stall_timeout, default_stall_timeout);
    EXPECT_EQ(download.max_body, default_max_package_bytes);
    // The package limit must exceed the manifest limit, which the next test pins at 1048576 bytes.
    EXPECT_GT(default_max_package_bytes, default_max_manifest_bytes);
    EXPECT_EQ(download.redirects, platform::RedirectScope::AnyOrigin);
}

// A body refused for its size fails a successful reply with its own text; for
// an error status the status alone decides, as with any error page.
TEST_F(UpdaterTest, OversizedBodiesFailWithTheirOwnText)
{
    // An empty, incomplete body flagged as too large stands for the transport refusing a body over
    // max_body.
    http.serve(endpoint, 200, "");
    http.routes[endpoint].body_complete = false;
    http.routes[endpoint].body_too_large = true;
    auto check = make().check();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message, too_large_body_text(default_max_manifest_bytes));
    EXPECT_EQ(check.error().message, "the response body is larger than the limit of 1048576 bytes");

    // Same flags with a 404: the status decides, so the message is the no-release text rather than
    // the size text.
    http.routes[endpoint].status = 404;
    auto not_found = make().check();
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().message, no_release_json_text);

    // For the package, the size failure names the package limit and leaves no file behind.
    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    http.routes[package_url].body.clear();
    http.routes[package_url].body_complete = false;
    http.routes[package_url].body_too_large = true;
    auto file = make().download_and_install(update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, too_large_body_text(default_max_package_bytes));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(UpdaterTest, StatusesOutsideSuccessAreNoReleaseJson)
{
    // Redirect and informational statuses fail too, even with a valid newer manifest in the body,
    // because only 2xx carries a manifest.
    for (int status : { 404, 500, 302, 199, 300 }) {
        http.serve(endpoint, status, manifest_for("9.0.0", "S"));
        auto update = make().check();
        ASSERT_FALSE(update) << status;
        EXPECT_EQ(update.error().message, no_release_json_text) << status;
    }
}

TEST_F(UpdaterTest, AnySuccessStatusButNoContentCarriesAManifest)
{
    // Any 2xx other than 204 is read as a manifest, including 203 and the edge value 299.
    for (int status : { 200, 203, 299 }) {
        http.serve(endpoint, status, manifest_for("1.0.5", "S"));
        auto update = make().check();
        ASSERT_TRUE(update && *update) << status;
        EXPECT_EQ((*update)->version, "1.0.5");
        EXPECT_EQ((*update)->url, package_url);
        EXPECT_EQ((*update)->signature, "S");
    }
}

TEST_F(UpdaterTest, OnlyANewerReleaseCounts)
{
    struct Case {
        char const* manifest_version;
        bool newer;
    } cases[] = {
        { "1.0.4", false },
        { "1.0.3", false },
        { "0.9.9", false },
        { "1.0.4+hotfix", false },
        { "1.0.5-rc.1", true },
        { "1.0.5", true },
        { "1.1.0", true },
        { "2.0.0", true },
    };
    // Build metadata gives 1.0.4+hotfix the same precedence as 1.0.4, so it is not newer, while
    // 1.0.5-rc.1 sorts above 1.0.4.
    for (auto const& c : cases) {
        http.serve(endpoint, 200, manifest_for(c.manifest_version, "S"));
        auto update = make().check();
        ASSERT_TRUE(update) << c.manifest_version << ": " << update.error().message;
        EXPECT_EQ(update->has_value(), c.newer) << c.manifest_version;
    }
    // A pre-release build sees its own release as newer.
    http.serve(endpoint, 200, manifest_for("1.0.4", "S"));
    auto update = make("1.0.4-rc.2").check();
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->has_value());
}

TEST_F(UpdaterTest, PackageFieldsMatterOnlyForANewerRelease)
{
    // A current manifest that serves only other systems is "nothing newer",
    // not an error.
    http.serve(endpoint, 200, R"({"version":"1.0.4","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
    auto current = make().check();
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_FALSE(*current);

    // Once 1.0.6 is newer, the missing platform becomes an error listing the keys tried, first
    // with the installer, then without it.
    http.serve(endpoint, 200, R"({"version":"1.0.6","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
    auto newer = make().check();
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error().message,
        "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were "
        "found in the response `platforms` object");
}

TEST_F(UpdaterTest, TransportAndReaderFailuresKeepTheirTexts)
{
    // Transport failure text passes through verbatim, without the updater's own wording.
    http.failures[endpoint]
        = { platform::TransportFailure::Tls, "SSL certificate problem: unable to get local issuer certificate" };
    auto tls = make().check();
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().message, "SSL certificate problem: unable to get local issuer certificate");

    http.failures.clear();
    // Malformed JSON yields the reader's own message, which must differ from the no-release text
    // so the two causes stay distinguishable.
    http.serve(endpoint, 200, "{not json");
    auto unreadable = make().check();
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(unreadable.error().message.empty());
    EXPECT_NE(unreadable.error().message, no_release_json_text);
}

TEST_F(UpdaterTest, CreateRefusesAnUnusableConfiguration)
{
    // Each configuration lacks one requirement: a full three-part version, an endpoint, or a
    // transport.
    auto bad_version = Updater::create(
        { .endpoint = endpoint, .public_key = "k", .current_version = "1.0", .http = &http, .opener = &opener });
    EXPECT_FALSE(bad_version);
    auto no_endpoint
        = Updater::create({ .public_key = "k", .current_version = "1.0.4", .http = &http, .opener = &opener });
    EXPECT_FALSE(no_endpoint);
    auto no_transport
        = Updater::create({ .endpoint = endpoint, .public_key = "k", .current_version = "1.0.4", .opener = &opener });
    EXPECT_FALSE(no_transport);
    // Both plain http and a URL with no scheme get the same https message.
    for (char const* plain : { "http://updates.test/desktop/latest.json", "updates.test/desktop/latest.json" }) {
        auto not_https = Updater::create(
            { .endpoint = plain, .public_key = "k", .current_version = "1.0.4", .http = &http, .opener = &opener });
        ASSERT_FALSE(not_https) << plain;
        EXPECT_EQ(not_https.error().message, "the update endpoint is not an https URL") << plain;
    }
    // No refused configuration may reach the network.
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(UpdaterTest, VerifiedPackageIsHandedOffFromAPrivateFile)
{
    auto deb = read_update_fixture("tiny.deb");
    auto update = newer_release(deb, "tiny.deb.minisig");
    auto file = make().download_and_install(update);
    ASSERT_TRUE(file) << file.error().message;

    // Two requests: the manifest from newer_release's check, then the package.
    ASSERT_EQ(http.requests.size(), 2u);
    auto const& download = http.requests[1];
    EXPECT_EQ(download.url, package_url);
    EXPECT_EQ(download.headers, (platform::HeaderList { { "Accept", "application/octet-stream" } }));
    EXPECT_EQ(download.trust, platform::Trust::System);

    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].file, *file);
    EXPECT_EQ(opener.opened[0].bytes, deb);
    EXPECT_EQ(file->extension(), ".deb");
    // Each package gets its own folder directly under temp_root.
    EXPECT_EQ(file->parent_path().parent_path(), temp_root);

    struct stat folder_info { };
    struct stat file_info { };
    ASSERT_EQ(::stat(file->parent_path().c_str(), &folder_info), 0);
    ASSERT_EQ(::stat(file->c_str(), &file_info), 0);
    // The folder must be exactly 0700 and the file must grant nothing to group or others, so only
    // the owning user can reach the package.
    EXPECT_EQ(folder_info.st_mode & 07777, 0700u);
    EXPECT_EQ(file_info.st_mode & 077, 0u);
    // The installer reads the file after this process has gone, so it stays.
    EXPECT_TRUE(std::filesystem::exists(*file));
}

TEST_F(UpdaterTest, ArchiveIsOpenedAndTheDebianPackageInsideHandedOff)
{
    // The .tar.gz is what the signature covers; the .deb inside it is what reaches the opener.
    auto update = newer_release(read_update_fixture("tiny.deb.tar.gz"), "tiny.deb.tar.gz.minisig");
    auto file = make().download_and_install(update);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].bytes, read_update_fixture("tiny.deb"));
}

TEST_F(UpdaterTest, NothingIsWrittenOrStartedWithoutAValidSignature)
{
    auto deb = read_update_fixture("tiny.deb");
    std::string tampered = deb;
    // XOR with 0x20 flips one bit in the fifth byte from the end, so the length is unchanged while
    // the content no longer matches the signature.
    tampered[tampered.size() - 5] ^= 0x20;

    struct Case {
        char const* name;
        std::string package;
        std::string signature_fixture;
        std::string expected;
    } cases[] = {
        { "tampered package", tampered, "tiny.deb.minisig", verification_failed_text },
        { "signature of another package", deb, "payload.txt.minisig", verification_failed_text },
        { "signature by another key", read_update_fixture("payload.txt"), "payload.txt.other-key.minisig",
            other_key_text },
        { "signed but not a package", read_update_fixture("payload.txt"), "payload.txt.minisig", invalid_binary_text },
        { "signed archive without a package", read_update_fixture("no-deb.tar.gz"), "no-deb.tar.gz.minisig",
            invalid_binary_text },
    };
    // No case may open anything, so opener.opened stays empty across rounds; newer_release
    // re-serves both routes each round.
    for (auto const& c : cases) {
        auto update = newer_release(c.package, c.signature_fixture);
        auto file = make().download_and_install(update);
        ASSERT_FALSE(file) << c.name;
        EXPECT_EQ(file.error().message, c.expected) << c.name;
        EXPECT_TRUE(opener.opened.empty()) << c.name;
        EXPECT_TRUE(temp_root_is_empty()) << c.name;
    }
}

TEST_F(UpdaterTest, GarbledManifestSignatureIsAnEncodingError)
{
    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    update.signature = "dW50cnVzdGVk"; // base64, but not of a signature file
    auto file = make().download_and_install(update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, invalid_encoding_text);
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdaterTest, DownloadStatusIsReportedWithItsReasonPhrase)
{
    // A known status gets its standard phrase whatever the server sent, an unknown one such as 599
    // keeps the received reason, and 304 fails like any other status outside 2xx.
    struct Case {
        int status;
        std::string received_reason;
        std::string expected;
    } cases[] = {
        { 404, "Not Found", "Download request failed with status: 404 Not Found" },
        { 500, "Oops", "Download request failed with status: 500 Internal Server Error" },
        { 403, "", "Download request failed with status: 403 Forbidden" },
        { 599, "Network Connect Timeout", "Download request failed with status: 599 Network Connect Timeout" },
        { 304, "Not Modified", "Download request failed with status: 304 Not Modified" },
    };
    for (auto const& c : cases) {
        // newer_release serves an empty package; the route is then re-served with the case's
        // status and reason, and its real package bytes must be ignored.
        auto update = newer_release("", "tiny.deb.minisig");
        http.serve(package_url, c.status, read_update_fixture("tiny.deb"), c.received_reason);
        auto file = make().download_and_install(update);
        ASSERT_FALSE(file) << c.status;
        EXPECT_EQ(file.error().message, c.expected);
        EXPECT_TRUE(opener.opened.empty());
    }
}

TEST_F(UpdaterTest, FailedHandOffReportsTheSystemTextAndLeavesNoFile)
{
    // The opener is called once and fails; the updater must then delete the file it handed over,
    // along with its folder.
    opener.failure = "No application is registered as handling this file";
    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    auto file = make().download_and_install(update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "No application is registered as handling this file");
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(opener.opened[0].file));
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(UpdaterTest, UnwritableTempFolderFailsBeforeTheHandOff)
{
    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    // temp_root/missing does not exist, so creating the package folder fails with ENOENT's system
    // text before any hand-off.
    auto updater = Updater::create({ .endpoint = endpoint,
        .public_key = base64_fixture("test-key.pub"),
        .current_version = "1.0.4",
        .target = build_target(),
        .http = &http,
        .opener = &opener,
        .temp_root = temp_root / "missing" });
    ASSERT_TRUE(updater);
    auto file = updater->download_and_install(update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, std::strerror(ENOENT));
    EXPECT_TRUE(opener.opened.empty());
}

TEST(StatusText, StandardPhraseThenReceivedThenNumberAlone)
{
    // Preference order: the standard phrase for a known status, then the received reason, then the
    // number alone, as 299 with no reason gives "299".
    EXPECT_EQ(status_text(404, "whatever"), "404 Not Found");
    EXPECT_EQ(status_text(418, ""), "418 I'm a teapot");
    EXPECT_EQ(status_text(299, "Custom"), "299 Custom");
    EXPECT_EQ(status_text(299, ""), "299");
}

TEST_F(UpdaterTest, CutBodiesAreFailuresNotShortContent)
{
    // An incomplete body on a 200 is a failure with its own text, not an empty manifest.
    http.serve(endpoint, 200, "");
    http.routes[endpoint].body_complete = false;
    auto check = make().check();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message, incomplete_body_text);

    auto update = newer_release(read_update_fixture("tiny.deb"), "tiny.deb.minisig");
    // The same holds for the package: a cut download leaves nothing in temp_root and nothing
    // opened.
    http.routes[package_url].body.clear();
    http.routes[package_url].body_complete = false;
    auto file = make().download_and_install(update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, incomplete_body_text);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(temp_root_is_empty());
}
