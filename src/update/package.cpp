#include "update/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace oryn::update {

namespace {

struct ArchiveReadDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;

bool is_gzip(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f
        && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Reads one entry in chunks, never past its declared size: the size is only
// trusted once the limits have accepted it, and never reserved up front.
Result<std::string> read_entry(archive* reader, std::int64_t size)
{
    std::string data;
    char buffer[64 * 1024];
    while (true) {
        auto count = archive_read_data(reader, buffer, sizeof buffer);
        if (count < 0)
            return fail(invalid_binary_text);
        if (count == 0)
            return data;
        if (static_cast<std::int64_t>(data.size()) + count > size)
            return fail(invalid_binary_text);
        data.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<std::string> installer_from_tar_gz(std::string_view download, ArchiveLimits const& limits)
{
    ArchiveReader reader(archive_read_new());
    if (!reader)
        return fail(invalid_binary_text);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), download.data(), download.size()) != ARCHIVE_OK)
        return fail(invalid_binary_text);
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return fail(invalid_binary_text);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return fail(invalid_binary_text);
        // Every entry counts, the skipped ones too: skipping still unpacks
        // them. The position is where the unpacked tar stream has got to.
        std::int64_t const size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        std::int64_t const position = archive_filter_bytes(reader.get(), 0);
        if (size < 0 || size > limits.entry_bytes || position < 0 || position > limits.total_bytes
            || size > limits.total_bytes - position)
            return fail(invalid_binary_text);
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        std::string_view name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        if (!name.ends_with(".deb"))
            continue;
        auto data = read_entry(reader.get(), size);
        if (!data)
            return data;
        if (is_debian_package(*data))
            return data;
    }
}

}

bool is_debian_package(std::string_view bytes)
{
    // The ar magic, then the first member header, whose 16-byte name field
    // starts with "debian-binary" (GNU ar may end it with a slash).
    constexpr std::string_view magic = "!<arch>\n";
    constexpr std::string_view first_member = "debian-binary";
    return bytes.starts_with(magic) && bytes.substr(magic.size()).starts_with(first_member);
}

Result<std::string> extract_installer(std::string_view download, ArchiveLimits limits)
{
    if (is_debian_package(download))
        return std::string(download);
    if (is_gzip(download))
        return installer_from_tar_gz(download, limits);
    return fail(invalid_binary_text);
}

}
