/*
 * Checks parse_semver and SemVer ordering: comparison both ways across a long chain, pre-release
 * identifier rules, build metadata ignored for precedence, the parts kept after parsing, and the
 * texts that must be refused with a message.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

using oryn::update::parse_semver;
using oryn::update::SemVer;

namespace {

// Records a test failure on unparsable input and returns a default SemVer, so the caller's
// comparison still runs.
SemVer version(char const* text)
{
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
    return parsed.value_or(SemVer {});
}

}

// Each entry is strictly below the next one.
TEST(VersionOrder, AscendingChain)
{
    char const* chain[] = {
        "0.9.9",
        "1.0.0-0.3.7",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.3",
        "1.0.4-rc.1",
        "1.0.4",
        "1.0.5",
        "1.0.10",
        "1.2.0",
        "1.10.0",
        "2.0.0",
        "10.0.0",
    };
    // Every pair i<j is compared both ways, not only neighbours: 19 entries give 171 pairs, which
    // also checks transitivity.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        for (std::size_t j = i + 1; j < std::size(chain); ++j) {
            EXPECT_LT(version(chain[i]), version(chain[j])) << chain[i] << " < " << chain[j];
            EXPECT_GT(version(chain[j]), version(chain[i])) << chain[j] << " > " << chain[i];
        }
    }
}

TEST(VersionOrder, PreReleaseRules)
{
    struct Case {
        char const* lower;
        char const* higher;
    } cases[] = {
        { "1.0.0-2", "1.0.0-10" }, // numeric identifiers compare as numbers
        { "1.0.0-999", "1.0.0-a" }, // numeric below alphanumeric
        { "1.0.0-Z", "1.0.0-a" }, // ASCII order, upper case first
        { "1.0.0-a-b", "1.0.0-a-c" }, // hyphens belong to the identifier
        { "1.0.0-alpha", "1.0.0-alpha.0" }, // more identifiers win when the rest is equal
        { "1.0.0-99999999999999999999", "1.0.0-100000000000000000000" }, // beyond 64 bits
    };
    // The last case's 20- and 21-digit identifiers exceed unsigned 64 bits, yet must still compare
    // as numbers.
    for (auto const& c : cases)
        EXPECT_LT(version(c.lower), version(c.higher)) << c.lower << " < " << c.higher;
}

TEST(VersionOrder, BuildMetadataHasNoPrecedence)
{
    EXPECT_EQ(version("1.0.4+build.7"), version("1.0.4"));
    EXPECT_EQ(version("1.0.4+a"), version("1.0.4+b"));
    EXPECT_EQ(version("1.0.0-rc.1+x"), version("1.0.0-rc.1"));
    EXPECT_FALSE(version("1.0.4+build.7") > version("1.0.4"));
    // Metadata is ignored only for precedence; differing cores still order as usual.
    EXPECT_LT(version("1.0.4+zzz"), version("1.0.5+aaa"));
}

TEST(VersionParse, KeepsParts)
{
    auto parsed = version("12.34.56-rc.1.x-y+build.001.sha-5");
    EXPECT_EQ(parsed.major, 12u);
    EXPECT_EQ(parsed.minor, 34u);
    EXPECT_EQ(parsed.patch, 56u);
    // Identifiers are split on dots, and hyphens stay inside an identifier.
    EXPECT_EQ(parsed.pre_release, (std::vector<std::string> { "rc", "1", "x-y" }));
    // Build identifiers keep leading zeros such as 001, which the invalid list refuses in
    // pre-release as 1.0.0-01.
    EXPECT_EQ(parsed.build, (std::vector<std::string> { "build", "001", "sha-5" }));
    // The largest 64-bit value is accepted as major; one more, 18446744073709551616, is in the
    // invalid list.
    EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615ull);
}

TEST(VersionParse, RefusesInvalidTexts)
{
    char const* invalid[] = {
        "",
        "1",
        "1.0",
        "1.0.4.1",
        "v1.0.4",
        " 1.0.4",
        "1.0.4 ",
        "01.0.0",
        "1.00.0",
        "1.0.00",
        "1.0.0-",
        "1.0.0-01",
        "1.0.0-a..b",
        "1.0.0-a.",
        "1.0.0+",
        "1.0.0+a..b",
        "1.0.0-al_pha",
        "1.0.0+b@d",
        "a.b.c",
        "-1.0.0",
        "1.-1.0",
        "18446744073709551616.0.0",
        "1.0.0-é",
    };
    for (auto text : invalid) {
        auto parsed = parse_semver(text);
        ASSERT_FALSE(parsed) << '"' << text << '"';
        // Each refusal must carry a message, not just a failed state.
        EXPECT_FALSE(parsed.error().message.empty()) << text;
    }
}
