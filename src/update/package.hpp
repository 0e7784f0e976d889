#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace oryn::update {

inline constexpr char const* invalid_binary_text = "invalid updater binary format";

// How much a .tar.gz download may unpack to. No real package comes near them;
// an archive whose headers declare more is refused before anything is read.
struct ArchiveLimits {
    std::int64_t entry_bytes = std::int64_t { 256 } << 20; // one entry's contents
    std::int64_t total_bytes = std::int64_t { 512 } << 20; // the whole unpacked tar stream
};

// The installable package inside a verified download: the download itself when
// it is a Debian package, or the first Debian package of a gzip-compressed tar
// archive. Anything else, or an archive beyond the limits, is refused.
Result<std::string> extract_installer(std::string_view download, ArchiveLimits limits = {});

// Whether the bytes are a Debian binary package (an ar archive whose first
// member is "debian-binary").
bool is_debian_package(std::string_view bytes);

}
