/*
 * Tests the release manifest in two steps. read_manifest parses the JSON into the version text,
 * its semantic version and the package fields. select_package then picks a url and signature for a
 * Target by trying its keys from most to least specific. The top-level url and signature are used
 * only when there is no platforms object. A package url that is not HTTPS is refused.
 * package_error runs both steps and flattens the result into one string, so each case compares a
 * single expected text, errors included.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

using namespace oryn::update;

namespace {

// Its keys are "linux-x86_64-deb" and then "linux-x86_64", the order in which package selection
// tries them.
Target const linux_x64 { .os = "linux", .arch = "x86_64", .installer = "deb" };

// Returns "unreadable: " plus the parse error, or "url=… signature=…" for the selected package, or
// the selection error message.
std::string package_error(std::string const& json)
{
    auto manifest = read_manifest(json);
    if (!manifest)
        return "unreadable: " + manifest.error().message;
    auto package = select_package(*manifest, linux_x64);
    return package ? "url=" + package->url + " signature=" + package->signature : package.error().message;
}

}

TEST(Target, KeysFromMostSpecific)
{
    EXPECT_EQ(linux_x64.keys(), (std::vector<std::string> { "linux-x86_64-deb", "linux-x86_64" }));
    // build_target describes the running build. Only the os and installer are fixed, so the arch
    // is checked only on an x86_64 build.
    auto built = build_target();
    EXPECT_EQ(built.os, "linux");
    EXPECT_EQ(built.installer, "deb");
#if defined(__x86_64__)
    EXPECT_EQ(built.arch, "x86_64");
#endif
}

TEST(Manifest, ReadsVersionAndOptionalFields)
{
    auto manifest = read_manifest(R"({"version":"1.2.3-rc.1","notes":"Corrections","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{}})");
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version_text, "1.2.3-rc.1");
    // The prerelease part is kept, both in the text and in the parsed version.
    EXPECT_EQ(manifest->version, *parse_semver("1.2.3-rc.1"));
    // Null notes and pub_date are accepted, and platforms may be left out.
    EXPECT_TRUE(read_manifest(R"({"version":"1.0.5","notes":null,"pub_date":null})"));
}

TEST(Manifest, PackageSelection)
{
    // Each case names itself, gives a manifest, and gives the exact text package_error must
    // return.
    struct Case {
        char const* name;
        std::string json;
        std::string expected;
    } cases[] = {
        { "most specific key first",
            R"({"version":"2.0.0","platforms":{
               "linux-x86_64":{"url":"https://u/plain","signature":"S1"},
               "linux-x86_64-deb":{"url":"https://u/deb","signature":"S2"},
               "windows-x86_64":{"url":"https://u/win","signature":"S3"}}})",
            "url=https://u/deb signature=S2" },
        { "falls back to os-arch",
            R"({"version":"2.0.0","platforms":{
               "windows-x86_64-nsis":{"url":"https://u/nsis","signature":"S0"},
               "linux-x86_64":{"url":"https://u/plain","signature":"S1"}}})",
            "url=https://u/plain signature=S1" },
        { "top-level url and signature without platforms",
            R"({"version":"2.0.0","url":"https://u/any","signature":"S4"})", "url=https://u/any signature=S4" },
        { "platforms win over top-level values",
            R"({"version":"2.0.0","url":"https://u/any","signature":"S4",
               "platforms":{"linux-x86_64":{"url":"https://u/plain","signature":"S1"}}})",
            "url=https://u/plain signature=S1" },
        { "none of the keys",
            R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://u/win","signature":"S3"}}})",
            "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object" },
        { "empty platforms", R"({"version":"2.0.0","platforms":{},"url":"https://u","signature":"S"})",
            "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object" },
        { "no url", R"({"version":"2.0.0","signature":"S4"})", "the `url` field was not set on the updater response" },
        { "no signature", R"({"version":"2.0.0","url":"https://u/any"})",
            "the `signature` field was not set on the updater response" },
        { "neither", R"({"version":"2.0.0"})", "the `url` field was not set on the updater response" },
        { "platform entry without signature",
            R"({"version":"2.0.0","platforms":{"linux-x86_64-deb":{"url":"https://u/deb"}}})",
            "missing field `signature`" },
        { "platform entry without url", R"({"version":"2.0.0","platforms":{"linux-x86_64-deb":{"signature":"S"}}})",
            "missing field `url`" },
        { "platform entry not an object", R"({"version":"2.0.0","platforms":{"linux-x86_64-deb":"https://u/deb"}})",
            "invalid type: string \"https://u/deb\", expected a platform entry for `linux-x86_64-deb`" },
        { "platform url of the wrong type",
            R"({"version":"2.0.0","platforms":{"linux-x86_64-deb":{"url":5,"signature":"S"}}})",
            "invalid type: integer `5`, expected a string for field `url`" },
    };
    // The case name is printed on failure, so a broken selection rule can be found among the
    // cases.
    for (auto const& c : cases)
        EXPECT_EQ(package_error(c.json), c.expected) << c.name;
}

// The package must come over HTTPS, wherever the manifest names it; the scheme
// is read without regard to case, as URLs have it.
TEST(Manifest, APackageUrlThatIsNotHttpsIsRefused)
{
    for (std::string url : { "http://u/deb", "HTTP://u/deb", "ftp://u/deb", "file:///tmp/oryn.deb", "//u/deb",
             "/pkg/oryn.deb", "https:/u/deb", "https://", "" }) {
        EXPECT_EQ(package_error(R"({"version":"2.0.0","platforms":{"linux-x86_64-deb":{"url":")" + url
                      + R"(","signature":"S"}}})"),
            not_https_url_text)
            << url;
        EXPECT_EQ(package_error(R"({"version":"2.0.0","url":")" + url + R"(","signature":"S"})"), not_https_url_text)
            << url;
    }
    // An uppercase HTTPS scheme passes, and the url is returned exactly as written.
    EXPECT_EQ(
        package_error(R"({"version":"2.0.0","url":"HTTPS://u/deb","signature":"S"})"), "url=HTTPS://u/deb signature=S");
}

TEST(Manifest, UnreadableManifests)
{
    // The message is compared in full, although the field is named expected_start.
    struct Case {
        std::string json;
        std::string expected_start;
    } cases[] = {
        { R"({"notes":"x"})", "missing field `version`" },
        { R"({"version":5})", "invalid type: integer `5`, expected a string for field `version`" },
        { R"({"version":"1.0.5","version":"9.0.0"})", "duplicate field `version`" },
        { R"({"version":"latest"})", "invalid semantic version `latest`, expected major.minor.patch" },
        { R"({"version":"1.0.5","platforms":[]})", "invalid type: sequence, expected a map for field `platforms`" },
        { R"({"version":"1.0.5","url":true})", "invalid type: boolean `true`, expected a string for field `url`" },
        { R"(["1.0.5"])", "invalid type: sequence, expected a release manifest object" },
    };
    for (auto const& c : cases) {
        auto manifest = read_manifest(c.json);
        ASSERT_FALSE(manifest) << c.json;
        EXPECT_EQ(manifest.error().message, c.expected_start) << c.json;
    }
    // For JSON cut short, the parser's wording is not fixed; only a non-empty message is required.
    auto broken = read_manifest(R"({"version":"1.0.5")");
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().message.empty());
}
