// The updater over the real HTTPS transport against the local dev service: the
// bounds that keep a dead or hostile update server from holding a worker or
// the memory, and the trust of this build's extra CA.
#include "fakes/fake_opener.hpp"
#include "platform/linux/curl_transport.hpp"
#include "support/dev_service.hpp"
#include "support/file_contents.hpp"
#include "support/loopback_listener.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace oryn;
using namespace oryn::update;
using oryn::testing::CleartextListener;
using oryn::testing::DevService;
using Json = nlohmann::json;

namespace {

std::filesystem::path const fixtures = ORYN_UPDATE_TEST_KEYS;

std::string read_fixture(std::string const& name) { return oryn::testing::read_file(fixtures / name); }

class UpdateTransport : public ::testing::Test {
protected:
    std::string endpoint() const { return service.url() + "/desktop/latest.json"; }
    std::string package_url() const { return service.url() + "/packages/oryn_1.0.5_amd64.deb"; }

    Updater make(std::chrono::seconds stall_timeout = default_stall_timeout)
    {
        auto updater = Updater::create({
            .endpoint = endpoint(),
            .public_key = base64_encode(read_fixture("test-key.pub")),
            .current_version = "1.0.4",
            .target = { .os = "linux", .arch = "x86_64", .installer = "deb" },
            .http = &transport,
            .opener = &opener,
            .temp_root = temp_root,
            .stall_timeout = stall_timeout,
        });
        EXPECT_TRUE(updater) << updater.error().message;
        return std::move(*updater);
    }

    std::string manifest() const { return manifest_for(package_url()); }
    static std::string manifest_for(std::string const& url)
    {
        return Json {
            { "version", "1.0.5" },
            { "platforms",
                { { "linux-x86_64-deb",
                    { { "url", url }, { "signature", base64_encode(read_fixture("tiny.deb.minisig")) } } } } }
        }.dump();
    }

    // Queues a redirect from `path` on the service to `location`.
    void redirect(std::string const& path, std::string const& location, int status = 302)
    {
        service.script({ { "path", path }, { "status", status },
            { "headers", Json::array({ Json::array({ "Location", location }) }) } });
    }

    DevService service { { .executable = ORYN_DEV_SERVICE_EXE } };
    platform::CurlTransport transport;
    fakes::FakeOpener opener;
    oryn::testing::TempDir temp_root { "oryn-update-transport" };
};

}

// The updater asks for the system's trust store; in this build that store is
// extended with the dev service's CA, so the whole flow runs against it.
TEST_F(UpdateTransport, AReleaseFromTheDevServiceIsCheckedDownloadedAndHandedOff)
{
    service.serve_file("/desktop/latest.json", manifest(), "application/json");
    service.serve_file("/packages/oryn_1.0.5_amd64.deb", read_fixture("tiny.deb"));
    auto updater = make();
    auto update = updater.check();
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->version, "1.0.5");
    auto file = updater.download_and_install(**update);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].bytes, read_fixture("tiny.deb"));
}

// An endpoint that accepts the connection and never answers, and a package
// that stops arriving half-way, both end with a failure instead of a wait
// without end.
TEST_F(UpdateTransport, StalledTransfersFail)
{
    service.script({ { "path", "/desktop/latest.json" }, { "gate_before_head", "never" } });
    auto check = make(std::chrono::seconds(1)).check();
    ASSERT_FALSE(check);
    EXPECT_NE(check.error().message.find("Timeout"), std::string::npos) << check.error().message;

    service.serve_file("/desktop/latest.json", manifest(), "application/json");
    std::string package = read_fixture("tiny.deb");
    service.script({ { "path", "/packages/oryn_1.0.5_amd64.deb" }, { "body_base64", base64_encode(package) },
        { "chunk_size", package.size() / 2 }, { "chunk_delay_ms", 600'000 } });
    auto updater = make(std::chrono::seconds(1));
    auto update = updater.check();
    ASSERT_TRUE(update && *update);
    auto file = updater.download_and_install(**update);
    ASSERT_FALSE(file);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp_root));
}

// The manifest and the package each have their bound, announced or not; the
// bodies would go on for a terabyte, so the calls end only because reading
// stopped.
TEST_F(UpdateTransport, OversizedManifestAndPackageAreRefusedUnread)
{
    for (bool announced : { true, false }) {
        service.script({ { "path", "/desktop/latest.json" }, { "body", manifest() },
            { "fill_bytes", std::size_t { 1 } << 40 }, { "content_length", announced } });
        auto check = make().check();
        ASSERT_FALSE(check) << announced;
        EXPECT_EQ(check.error().message, too_large_body_text(default_max_manifest_bytes));
    }
    // Just within the bound the manifest is read (trailing blanks are JSON).
    std::string whole = manifest();
    service.script({ { "path", "/desktop/latest.json" }, { "body", whole },
        { "fill_bytes", default_max_manifest_bytes - whole.size() } });
    auto within = make().check();
    ASSERT_TRUE(within) << within.error().message;
    EXPECT_TRUE(*within);

    service.serve_file("/desktop/latest.json", manifest(), "application/json");
    service.script({ { "path", "/packages/oryn_1.0.5_amd64.deb" },
        { "body_base64", base64_encode(read_fixture("tiny.deb")) }, { "fill_bytes", std::size_t { 1 } << 40 } });
    auto updater = make();
    auto update = updater.check();
    ASSERT_TRUE(update && *update);
    auto file = updater.download_and_install(**update);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, too_large_body_text(default_max_package_bytes));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp_root));
}

// Every request of the updater, and every redirect it follows, is HTTPS: a
// check or a download sent to plain HTTP on another host fails before
// anything goes out in the clear, and a manifest naming a plain-HTTP package
// is refused with its own text.
TEST_F(UpdateTransport, NothingIsFetchedOverPlainHttp)
{
    CleartextListener listener;
    redirect("/desktop/latest.json", listener.url("/desktop/latest.json"));
    auto redirected_check = make(std::chrono::seconds(2)).check();
    ASSERT_FALSE(redirected_check);
    EXPECT_NE(redirected_check.error().message.find("not an https URL"), std::string::npos)
        << redirected_check.error().message;

    for (auto const& url : { listener.url("/oryn_1.0.5_amd64.deb"), std::string("ftp://localhost/oryn.deb"),
             std::string("oryn_1.0.5_amd64.deb") }) {
        service.serve_file("/desktop/latest.json", manifest_for(url), "application/json");
        auto plain = make().check();
        ASSERT_FALSE(plain) << url;
        EXPECT_EQ(plain.error().message, not_https_url_text) << url;
    }

    service.serve_file("/desktop/latest.json", manifest(), "application/json");
    redirect("/packages/oryn_1.0.5_amd64.deb", listener.url("/oryn_1.0.5_amd64.deb"), 307);
    auto updater = make(std::chrono::seconds(2));
    auto update = updater.check();
    ASSERT_TRUE(update && *update);
    auto file = updater.download_and_install(**update);
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("not an https URL"), std::string::npos) << file.error().message;
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp_root));
    EXPECT_EQ(listener.received(), "");
}

// The updater carries no credential and no body, so its redirects may lead to
// another HTTPS origin, as a mirror or a download host would.
TEST_F(UpdateTransport, AReleaseMayComeFromAnotherHttpsOrigin)
{
    DevService mirror { { .executable = ORYN_DEV_SERVICE_EXE } };
    std::string const mirrored_package = mirror.url() + "/oryn_1.0.5_amd64.deb";
    mirror.serve_file("/latest.json", manifest_for(package_url()), "application/json");
    mirror.serve_file("/oryn_1.0.5_amd64.deb", read_fixture("tiny.deb"));
    redirect("/desktop/latest.json", mirror.url() + "/latest.json");
    redirect("/packages/oryn_1.0.5_amd64.deb", mirrored_package, 301);
    auto updater = make();
    auto update = updater.check();
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    auto file = updater.download_and_install(**update);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].bytes, read_fixture("tiny.deb"));
    EXPECT_EQ(mirror.requests().size(), 2u);
}
