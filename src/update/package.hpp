#pragma once

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace oryn::update {

inline constexpr char const* invalid_binary_text = "invalid updater binary format";

// The installable package inside a verified download: the download itself when
// it is a Debian package, or the first Debian package of a gzip-compressed tar
// archive. Anything else is refused.
Result<std::string> extract_installer(std::string_view download);

// Whether the bytes are a Debian binary package (an ar archive whose first
// member is "debian-binary").
bool is_debian_package(std::string_view bytes);

}
