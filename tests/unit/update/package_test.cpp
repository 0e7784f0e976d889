/*
 * Tests extract_installer, which turns a signed download into the Debian package to install. A
 * bare .deb, recognised by is_debian_package, is returned unchanged, and a gzipped tar yields its
 * .deb member. Anything else fails with invalid_binary_text. Hand-built archives come from
 * tar_member, end_of_tar and then gzip, in that order. Because tar_member can declare a size
 * larger than the data it holds, the ArchiveLimits checks on each entry and on the total can be
 * tested without large inputs.
 */
#include "update/package.hpp"
#include "update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <fmt/format.h>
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
    // The refused inputs are empty bytes, plain text, a tar with no .deb, a truncated archive, an
    // ar archive that is not Debian, junk behind the gzip magic, and an executable for another
    // system.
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

namespace {

// One ustar member: a header whose size field may declare more than the data
// that follows (GNU base-256 form above the octal range), then the data padded
// to whole blocks.
std::string tar_member(std::string const& name, std::string const& data, std::uint64_t declared)
{
    // Uses the standard ustar layout: name at 0, mode 100, uid 108, gid 116, size 124, mtime 136,
    // type 156, checksum 148, and magic and version at 257 and 263.
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    // The limit is the largest 11-digit octal number. Larger sizes, such as 1 << 62, use the
    // base-256 form: byte 124 is set to 0x80, and the low eight bytes of the size go big-endian
    // into bytes 128 to 135.
    if (declared < 077777777777ull) {
        auto octal = fmt::format("{:011o}", declared);
        header.replace(124, 11, octal);
    } else {
        header[124] = static_cast<char>(0x80);
        for (int i = 0; i < 8; ++i)
            header[135 - i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    }
    header.replace(136, 11, "00000000000");
    header[156] = '0';
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    // The checksum is the byte sum taken while its own field holds spaces. It is written as six
    // octal digits and a NUL, and the eighth byte stays a space.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    header.replace(148, 7, fmt::format("{:06o}", sum) + std::string(1, '\0'));
    std::string padded = data;
    // The data is rounded up to whole 512-byte blocks, so 5 bytes become 512 and empty data stays
    // empty.
    padded.resize((data.size() + 511) / 512 * 512, '\0');
    return header + padded;
}

// The bytes gzip-compressed, as a .tar.gz download carries a tar stream.
std::string gzip(std::string const& bytes)
{
    // libarchive's raw format with the gzip filter writes the single entry's bytes as one plain
    // gzip stream. The buffer allows 4096 bytes over the input, and used receives the length
    // actually written.
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_raw(writer);
    std::string out(bytes.size() + 4096, '\0');
    std::size_t used = 0;
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Two zero blocks end a tar stream.
std::string end_of_tar() { return std::string(1024, '\0'); }

}

TEST(Package, HandBuiltArchivesReadLikeTheToolsOnes)
{
    auto deb = read_update_fixture("tiny.deb");
    // A member that is not a .deb comes first, so the reader must skip it and return the later
    // o.deb whole.
    auto installer = extract_installer(
        gzip(tar_member("notes.txt", "hello", 5) + tar_member("o.deb", deb, deb.size()) + end_of_tar()));
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(*installer, deb);
}

// A header may declare any size; the package is signed, but nothing the
// declared size says is reserved or read beyond the limits.
TEST(Package, RefusesEntriesAndArchivesBeyondTheLimits)
{
    auto deb = read_update_fixture("tiny.deb");
    // These limits are small enough to be reached by the few kilobytes of data built below.
    ArchiveLimits const small { .entry_bytes = 4096, .total_bytes = 8192 };
    struct Case {
        char const* what;
        std::string archive;
        ArchiveLimits limits;
    };
    // The declared sizes of 1 << 62 come with almost no data. The second such case also has no end
    // blocks. The other cases go over a limit by a single byte, through one entry, or through the
    // sum of 4000 + 4000 plus the .deb against 8192.
    Case const cases[] {
        { "huge declared .deb", tar_member("o.deb", deb, std::uint64_t { 1 } << 62) + end_of_tar(), {} },
        { "huge declared other entry",
            tar_member("a.txt", "x", std::uint64_t { 1 } << 62) + tar_member("o.deb", deb, deb.size()), {} },
        { "just over the default entry limit", tar_member("o.deb", deb, ArchiveLimits {}.entry_bytes + 1), {} },
        { "entry over its limit", tar_member("o.deb", deb + std::string(4096, 'x'), deb.size() + 4096) + end_of_tar(),
            small },
        { "entries over the total",
            tar_member("a.txt", std::string(4000, 'a'), 4000) + tar_member("b.txt", std::string(4000, 'b'), 4000)
                + tar_member("o.deb", deb, deb.size()) + end_of_tar(),
            small },
    };
    for (auto const& c : cases) {
        auto installer = extract_installer(gzip(c.archive), c.limits);
        ASSERT_FALSE(installer) << c.what;
        EXPECT_EQ(installer.error().message, invalid_binary_text) << c.what;
    }
    // Within the limits the same package passes.
    auto fits = extract_installer(
        gzip(tar_member("a.txt", std::string(3000, 'a'), 3000) + tar_member("o.deb", deb, deb.size()) + end_of_tar()),
        small);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(*fits, deb);
}
