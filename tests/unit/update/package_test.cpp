#include "update/package.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

using namespace oryn::update;
using oryn::testing::read_update_fixture;

TEST(Package, DebianPackagePassesUnchanged)
{
    auto deb = read_update_fixture("tiny.deb");
    ASSERT_TRUE(is_debian_package(deb));
    auto installer = extract_installer(deb);
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(*installer, deb);
}

TEST(Package, ArchiveYieldsTheDebianPackageInside)
{
    auto installer = extract_installer(read_update_fixture("tiny.deb.tar.gz"));
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(*installer, read_update_fixture("tiny.deb"));
}

TEST(Package, RefusesWhatHoldsNoDebianPackage)
{
    auto archive = read_update_fixture("tiny.deb.tar.gz");
    std::string const refused[] = {
        "",
        read_update_fixture("payload.txt"),
        read_update_fixture("no-deb.tar.gz"),
        archive.substr(0, archive.size() / 2), // cut short
        "!<arch>\nnot-debian-binary", // another ar archive
        std::string("\x1f\x8b", 2) + "not really gzip data",
        "MZ\x90\x00 an installer for another system",
    };
    for (auto const& bytes : refused) {
        auto installer = extract_installer(bytes);
        ASSERT_FALSE(installer) << bytes.size() << " bytes";
        EXPECT_EQ(installer.error().message, invalid_binary_text);
    }
}
